/*
 * Forwards the player operations to the shared proxy, dropping the flag of `start` and `resume`,
 * since only for a pause does the proxy treat inside and outside calls differently.
 */
#include "engine/media/output/TonraPlayer.h"

#include "engine/media/device/DeviceLog.h"
#include "engine/media/output/TonraProxy.h"

namespace PlimoPlayer {

TonraPlayer::~TonraPlayer() { TonraProxy::shared().release(this); }

std::int32_t TonraPlayer::prepare() { return TonraProxy::shared().prepare(); }

std::int32_t TonraPlayer::start(bool) { return TonraProxy::shared().start(); }

std::int32_t TonraPlayer::pause(bool fromInside) { return TonraProxy::shared().pause(fromInside); }

std::int32_t TonraPlayer::resume(bool) { return TonraProxy::shared().resume(); }

std::int32_t TonraPlayer::stop() { return TonraProxy::shared().stop(); }

std::int32_t TonraPlayer::init(void* user, AudioReadCallback read, AudioEndCallback end,
                               const AudioPlayerFormat* format) {
    // `this` marks the owner, so that `release` can tell whether a later player has taken over the
    // proxy.
    return TonraProxy::shared().init(this, user, read, end, format);
}

std::int32_t TonraPlayer::reset() {
    DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "clean up.");
    return 0;
}

std::int32_t TonraPlayer::flush() { return TonraProxy::shared().flush(); }

}  // namespace PlimoPlayer
