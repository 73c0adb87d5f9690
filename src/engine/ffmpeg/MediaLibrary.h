#pragma once

namespace PlimoPlayer {

/// Sets up the media library once per process (its network layer; formats,
/// codecs and protocols need no registration). Safe to call repeatedly and
/// from several threads; returns the result of the one set-up (0 on success).
int initMediaLibrary();

}  // namespace PlimoPlayer
