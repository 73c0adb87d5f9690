#pragma once

#include "platform/nowplaying/MprisAdapter.h"
#include "platform/subscription/Subscription.h"

#include <memory>
#include <vector>

namespace plat {
class NowPlayingCenter;
class RemoteCommandCenter;
struct Notification;
}  // namespace plat

/// The session-bus face of the player beyond the media keys: it opens the
/// MPRIS adapter with the player's stop and volume and the application's
/// reopen, opened-file and URL roads, and keeps the adapter's volume and
/// its Can… properties in step with the shared audio player, the current
/// song and the page's previous-song state ("preState"), and its loop and
/// shuffle in step with the play mode in the settings, which the pages
/// follow and keep.
///
/// Thread contract: main thread only, where the player's notifications,
/// the state hub's updates and the bus calls arrive.
class MprisPlayerBridge {
public:
    /// Nothing when there is no session bus or the name is taken.
    static std::unique_ptr<MprisPlayerBridge> open(plat::NowPlayingCenter& nowPlaying,
                                                   plat::RemoteCommandCenter& commands);

    ~MprisPlayerBridge();
    MprisPlayerBridge(const MprisPlayerBridge&) = delete;
    MprisPlayerBridge& operator=(const MprisPlayerBridge&) = delete;

    const plat::MprisAdapter& adapter() const { return *adapter_; }

private:
    class Listener;

    MprisPlayerBridge();
    plat::MprisControls controls() const;
    void observe();
    void positionReported(const plat::Notification& notification);
    void refresh();

    // Declared first: the subscriptions below call it until they go.
    std::unique_ptr<plat::MprisAdapter> adapter_;
    /// The length the player last reported, milliseconds.
    double reportedDuration_ = 0;
    /// The hub's listener; work queued elsewhere reaches the bridge through
    /// it while the bridge lives.
    std::shared_ptr<Listener> listener_;
    std::vector<plat::Subscription> subscriptions_;
};
