#pragma once

#include "engine/media/output/AudioPlayer.h"

namespace PlimoPlayer {

/// Plays through the external audio device. Every operation goes to the
/// one process-wide `TonraProxy`, which holds the connection and the
/// format; the player itself holds nothing. Without a connected device
/// `prepare` fails, so the output reports an error instead of playing
/// nothing; the clock and the volume stay with the output.
class TonraPlayer final : public AudioPlayer {
public:
    TonraPlayer() = default;
    /// Leaves the proxy, stopping the device output first if it still
    /// pulls from this player's output.
    ~TonraPlayer() override;
    TonraPlayer(const TonraPlayer&) = delete;
    TonraPlayer& operator=(const TonraPlayer&) = delete;

    std::int32_t prepare() override;
    std::int32_t start(bool internal) override;
    std::int32_t pause(bool fromInside) override;
    std::int32_t resume(bool internal) override;
    std::int32_t stop() override;
    std::int32_t init(void* user, AudioReadCallback read, AudioEndCallback end,
                      const AudioPlayerFormat* format) override;
    std::int32_t reset() override;
    std::int32_t flush() override;
};

}  // namespace PlimoPlayer
