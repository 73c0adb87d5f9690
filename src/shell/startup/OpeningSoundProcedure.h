#pragma once

/// Plays the start-up sound "login.wav" when "Base"/"PlayOpening" is on, at
/// "Base"/"PlayVolume", through an audio queue on the sink PLIMO_AUDIO_SINK
/// names. The queue is kept for the sound's duration plus 10 s, in whole
/// seconds, then released on a global queue.
///
/// Thread contract: `run` on any thread but the main one: it reads the
/// settings on the main thread and waits for them. `stop` on any thread.
class OpeningSoundProcedure {
public:
    OpeningSoundProcedure() = delete;

    static void run();
    /// The program's end for the sound, once the main queue is closed and
    /// before the static objects go: waits for a run in progress to return,
    /// releases the sound still kept, and turns later runs into no-ops.
    static void stop();
    /// The gain for a stored volume. Pages may store another scale (50 for
    /// full), and a gain above 1 would clip, so it is held to 0…1.
    static float gainOf(double playVolume);
};
