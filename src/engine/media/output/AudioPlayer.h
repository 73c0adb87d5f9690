#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// Fills `buffer` with up to `capacity` bytes of interleaved PCM in the
/// output format; returns the bytes written, 0 for "no data now", -1 for
/// "no more data" (the song's end).
using AudioReadCallback = std::int32_t (*)(void* user, void* buffer, std::int32_t capacity);
/// The player has played out everything, or its device failed (the
/// player's hasFailed then answers true).
using AudioEndCallback = void (*)(void* user, void* player);

/// The PCM the output hands a player. Players read the rate and channels
/// and always play 16-bit samples.
struct AudioPlayerFormat {
    std::int32_t sampleRate = 44100;
    std::int32_t channels = 2;
    std::int32_t bitsPerSample = 16;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
};

/// The last stage of the engine: turns the output's PCM into sound. The
/// player pulls PCM through the read callback whenever its device needs
/// more, and raises the end callback once everything has been played.
///
/// Contract: the output calls every operation under its own locks;
/// `seekTo` may come from the decode thread while another operation runs
/// and only sets flags. Callbacks arrive on the device's thread.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    virtual std::int32_t prepare() = 0;
    virtual std::int32_t start(bool internal) = 0;
    /// `fromInside`: the output pauses by itself because it ran dry.
    virtual std::int32_t pause(bool fromInside) = 0;
    virtual std::int32_t resume(bool internal) = 0;
    virtual std::int32_t stop() = 0;
    virtual std::int32_t init(void* user, AudioReadCallback read, AudioEndCallback end,
                              const AudioPlayerFormat* format) = 0;
    virtual std::int32_t reset() = 0;
    virtual std::int32_t flush() = 0;

    /// Played-out position in milliseconds.
    virtual std::int64_t getPosition() { return 0; }
    /// ms >= 0 begins a seek; ms < 0 ends it.
    virtual std::int32_t seekTo(std::int64_t /*ms*/) { return 0; }
    virtual void setReservedFlag(bool /*flag*/) {}
    virtual void primeAndStart() {}
    virtual bool hasOwnClock() { return false; }
    virtual bool supportsVolume() { return false; }
    virtual void setVolume(float /*gain*/) {}
    /// The device failed: the end callback that came meant an error, not
    /// the song's end.
    virtual bool hasFailed() { return false; }
};

/// Kind 2 makes the external-device player; any other kind the audio-queue
/// player.
AudioPlayer* createAudioPlayer(void* user, AudioReadCallback read, AudioEndCallback end,
                               const AudioPlayerFormat* format, std::int32_t kind);

}  // namespace PlimoPlayer
