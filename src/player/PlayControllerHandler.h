#pragma once

/// The operations behind the native play controls.
///
/// Threads: any; the work runs on the player's queue.
class PlayControllerHandler {
public:
    PlayControllerHandler() = delete;

    /// Stops the shared player on the audio-player queue and returns at once.
    static void stop();
};
