/*
 * Picks the player by kind and hands it to the caller, who owns it.
 */
#include "engine/media/output/AudioPlayer.h"
#include "engine/media/output/AudioQueuePlayer.h"
#include "engine/media/output/TonraPlayer.h"

namespace PlimoPlayer {

namespace {
constexpr std::int32_t kExternalDevice = 2;
}

AudioPlayer* createAudioPlayer(void* user, AudioReadCallback read, AudioEndCallback end,
                               const AudioPlayerFormat* format, std::int32_t kind) {
    if (kind == kExternalDevice) {
        auto* player = new TonraPlayer();
        // This player gets its callbacks and format through init, while the audio-queue player
        // takes them in its constructor.
        player->init(user, read, end, format);
        return player;
    }
    return new AudioQueuePlayer(user, read, end, format->sampleRate, format->channels);
}

}  // namespace PlimoPlayer
