#pragma once

#include "platform/audio/OutputRouteMonitor.h"

#include <cstdint>
#include <memory>
#include <mutex>

inline constexpr const char* kNotificationAudioSessionRouteChangeDidChangeToSpeaker =
    "Notification_AudioSessionRouteChange_DidChangeToSpeaker";
inline constexpr const char* kNotificationAudioSessionRouteChangeDidChangeToHeadphone =
    "Notification_AudioSessionRouteChange_DidChangeToHeadphone";

/// Tells the application when sound leaves through the internal speaker
/// again (the page hears action 6) or through headphones. It follows the
/// output that was the default one when it was made; the source in use then
/// is not read, so the first change is reported even when it only confirms it.
///
/// Thread contract: `setDataSourceId` from any thread (the monitor calls it
/// on a queue of its own); notifications and the page action go out on the main queue.
class AudioSessionRouteChange {
public:
    /// Made once over the system's monitor, for the whole process.
    static AudioSessionRouteChange& shared();
    /// An observer started on `monitor`; nullptr gives one that hears nothing.
    static std::shared_ptr<AudioSessionRouteChange> make(std::unique_ptr<plat::OutputRouteMonitor> monitor);

    AudioSessionRouteChange(const AudioSessionRouteChange&) = delete;
    AudioSessionRouteChange& operator=(const AudioSessionRouteChange&) = delete;

    std::uint32_t dataSourceId() const;
    void setDataSourceId(std::uint32_t source);

private:
    AudioSessionRouteChange() = default;

    mutable std::mutex mutex_;
    std::uint32_t dataSourceId_ = 0;
    std::unique_ptr<plat::OutputRouteMonitor> monitor_;
};
