/*
 * Turns output-source reports into application events. The monitor's callback enters
 * `setDataSourceId`, which stores the source under the mutex and drops repeats. The internal
 * speaker and headphones then queue a notification on the main queue, and the speaker also sends
 * the page an action; other sources are only stored.
 */
#include "player/outputs/AudioSessionRouteChange.h"

#include "foundation/LogHelper.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "player/controls/PlayerShell.h"

namespace {

constexpr const char* kAudioSessionRouteChangeLogModule = "AudioSessionRouteChange";
constexpr std::uint64_t kPageActionSpeaker = 6;

}  // namespace

AudioSessionRouteChange& AudioSessionRouteChange::shared() {
    // Never destroyed: the sound server's thread may report while static
    // objects go, and the observer lives for the whole run anyway.
    static auto* const instance = new std::shared_ptr(make(plat::OutputRouteMonitor::system()));
    return **instance;
}

std::shared_ptr<AudioSessionRouteChange> AudioSessionRouteChange::make(
    std::unique_ptr<plat::OutputRouteMonitor> monitor) {
    std::shared_ptr<AudioSessionRouteChange> observer(new AudioSessionRouteChange());
    if (monitor) {
        // A report already queued when the observer goes finds it gone.
        monitor->start([weak = std::weak_ptr(observer)](std::uint32_t source) {
            if (const auto live = weak.lock()) live->setDataSourceId(source);
        });
    }
    // Storing the monitor after starting it is harmless to early reports, because
    // `setDataSourceId` never touches `monitor_`.
    observer->monitor_ = std::move(monitor);
    return observer;
}

std::uint32_t AudioSessionRouteChange::dataSourceId() const {
    const std::lock_guard lock(mutex_);
    return dataSourceId_;
}

void AudioSessionRouteChange::setDataSourceId(std::uint32_t source) {
    {
        // Comparing and storing under one lock lets only one of two threads reporting the same
        // source go on to post. Headphones, headphones, another source, headphones gives two
        // headphone notifications.
        const std::lock_guard lock(mutex_);
        if (source == dataSourceId_) return;
        dataSourceId_ = source;
    }
    if (source == plat::kOutputDataSourceInternalSpeaker) {
        PLIMO_LOG_INFO(kAudioSessionRouteChangeLogModule, "speaker");
        // The block captures nothing, so it can run after the observer is gone.
        plat::DispatchQueue::main()->async([] {
            plat::NotificationCenter::defaultCenter().post(kNotificationAudioSessionRouteChangeDidChangeToSpeaker);
            PlayerShell::ifInstalled(&PlayerShell::notifyToDo, kPageActionSpeaker, plat::Value{});
        });
    } else if (source == plat::kOutputDataSourceHeadphones) {
        PLIMO_LOG_INFO(kAudioSessionRouteChangeLogModule, "headphone");
        plat::DispatchQueue::main()->async([] {
            plat::NotificationCenter::defaultCenter().post(kNotificationAudioSessionRouteChangeDidChangeToHeadphone);
        });
    }
}
