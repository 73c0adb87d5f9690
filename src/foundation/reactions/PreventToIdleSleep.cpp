/*
 * Turns two inputs, the sleep setting and the playing state, into at most one held power
 * assertion. Hub notifications update either flag through its setter, and each setter ends in
 * checkPreventing, which takes or releases the assertion. A nonzero assertionID_ marks it as held,
 * so repeated notifications change nothing.
 */
#include "foundation/reactions/PreventToIdleSleep.h"

#include "foundation/LogHelper.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/PlayerStatus.h"

namespace {

constexpr const char* kPreventingModule = "PreventToldleSleep preventting:";
constexpr const char* kStopModule = "PreventToldleSleep stop:";
constexpr const char* kAssertionType = "PreventUserIdleSystemSleep";
constexpr int kAssertionLevelOn = 255;
constexpr const char* kAssertionName = "Music is playing";

// Played to the end counts as playing: the next song follows.
bool isPlayingStatus(PlayerStatus status) {
    // Chosen by exclusion, so each status other than these three keeps the system awake.
    return status != PlayerStatus::Paused && status != PlayerStatus::Stopped && status != PlayerStatus::Failed;
}

}  // namespace

PreventToIdleSleep& PreventToIdleSleep::shared() {
    // The static pointer owns the guard for the rest of the run; hub listeners are held weakly and
    // would otherwise vanish.
    static const auto guard = [] {
        auto made = std::make_shared<PreventToIdleSleep>(plat::PowerAssertion::systemBackend());
        AppNotifyCenter::shared().addNotifyWithDelegate(made);
        return made;
    }();
    return *guard;
}

PreventToIdleSleep::PreventToIdleSleep(std::shared_ptr<plat::PowerAssertion::Backend> power)
    : power_(std::move(power)),
      prevented_(
          DefaultConfig::defaultConfig(DirectoryManager::configDirectory() / "config.plist")["Base"]["BasePreventSleep"]
              .toBool()) {}

void PreventToIdleSleep::setPrevented(bool prevented) {
    prevented_ = prevented;
    checkPreventing();
}

void PreventToIdleSleep::setPlaying(bool playing) {
    playing_ = playing;
    checkPreventing();
}

void PreventToIdleSleep::checkPreventing() {
    if (playing_ && prevented_) {
        reallyPreventToSleep();
    } else {
        stopPreventing();
    }
}

void PreventToIdleSleep::reallyPreventToSleep() {
    if (assertionID_ != 0) return;
    const auto id = power_->create(kAssertionType, kAssertionLevelOn, kAssertionName);
    // A failed create leaves the ID at 0, so the next check tries again.
    if (id) assertionID_ = *id;
    PLIMO_LOG_DEBUG(kPreventingModule, "prevent idle sleep: %d", id ? 1 : 0);
}

void PreventToIdleSleep::stopPreventing() {
    if (assertionID_ == 0) return;
    const bool released = power_->release(assertionID_);
    // Cleared even when the release failed, so the same ID is not released twice.
    assertionID_ = 0;
    PLIMO_LOG_DEBUG(kStopModule, "allow idle sleep: %d", released ? 1 : 0);
}

void PreventToIdleSleep::notifyConfig(const std::string& key, const plat::Value& value) {
    if (key != "Base" || !value.isDictionary()) return;
    // A "Base" change without this entry leaves the flag as it is.
    if (const auto* entry = value.dictionary().find("BasePreventSleep")) setPrevented(entry->toBool());
}

void PreventToIdleSleep::notifyPlay(const std::string& key, const plat::Value& value) {
    if (key != "playStatus") return;
    setPlaying(isPlayingStatus(playerStatusFromNumber(value["status"].toInt())));
}
