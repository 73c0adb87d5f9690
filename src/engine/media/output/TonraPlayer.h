#pragma once

#include "engine/media/output/AudioPlayer.h"

namespace PlimoPlayer {

/// The player of the external audio device. The device protocol is not
/// wired yet, so this player refuses to prepare: an output that asks for
/// the device reports a failure instead of playing nothing.
class TonraPlayer final : public AudioPlayer {
public:
    std::int32_t prepare() override { return -1; }
    std::int32_t start(bool) override { return -1; }
    std::int32_t pause(bool) override { return -1; }
    std::int32_t resume(bool) override { return -1; }
    std::int32_t stop() override { return 0; }
    std::int32_t init(void*, AudioReadCallback, AudioEndCallback, const AudioPlayerFormat*) override { return -1; }
    std::int32_t reset() override { return 0; }
    std::int32_t flush() override { return 0; }
};

}  // namespace PlimoPlayer
