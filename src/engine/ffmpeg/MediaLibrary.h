#pragma once

namespace PlimoPlayer {

/// Sets up the media library once per process (its network layer; formats,
/// codecs and protocols need no registration). Safe to call repeatedly and
/// from several threads; returns the result of the one set-up (0 on success).
int initMediaLibrary();

/// Sends the media library's own messages to the engine log (`engineLog`)
/// instead of standard error: its errors, mostly about a file that is not
/// what its name says, as warnings; its warnings at debug level; the rest
/// not at all. Called once at start, before the library is used.
void routeMediaLibraryLog();

}  // namespace PlimoPlayer
