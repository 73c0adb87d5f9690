#pragma once

namespace PlimoPlayer {

/// Routes librtmp's diagnostics into the engine's output at librtmp's debug
/// level. librtmp keeps one level and one callback for the whole process,
/// so this sets them once, however many sources call it and from whatever
/// threads. Each message becomes one line with the "[PlimoPlayer/RTMP]:"
/// prefix of its level (at most 1024 characters); a bare newline is dropped.
void installRtmpLog();

}  // namespace PlimoPlayer
