#pragma once

#include <functional>
#include <string_view>

namespace PlimoPlayer {

/// Receives each engine diagnostic, one whole line with its prefix and line
/// ending, on the thread that wrote it.
using EngineLogSink = std::function<void(std::string_view line)>;

/// Installs the sink that takes every later line; an empty one sends them
/// to standard output again. The program installs one at start, before the
/// engine runs. A line being written on another thread may still reach the
/// sink that was replaced. Thread contract: any thread.
void setEngineLogSink(EngineLogSink sink);

/// Writes one engine diagnostic to the installed sink, or to standard
/// output when there is none. `format` carries its own prefix
/// ("DEBUG[PlimoPlayer/JNI]:" and the like) and line ending. Standard output
/// gets the line in one write and flushed, so lines from several threads
/// never interleave.
void engineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace PlimoPlayer
