#pragma once

namespace PlimoPlayer {

/// Writes one engine diagnostic to standard output. `format` carries its
/// own prefix ("DEBUG[PlimoPlayer/JNI]:" and the like) and line ending. The
/// text goes out in one write and is flushed, so lines from several
/// threads never interleave.
void engineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace PlimoPlayer
