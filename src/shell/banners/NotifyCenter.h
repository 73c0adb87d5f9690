#pragma once

#include "foundation/reactions/ReactionNeighbours.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class Image;
}

/// The playing-song banners: whenever a song starts while the main window is
/// not in front, a banner with the song's name, singer and cover, whose
/// button "跳过" skips to the next song and whose body brings the main window
/// back. The application shows one banner at a time. While it lives it is
/// the delegate of the user-notification centre and a listener of the hub.
///
/// Thread contract: made, used and destroyed on the main thread, where the
/// hub calls it.
class NotifyCenter final : public PlayingBanners {
public:
    static constexpr const char* kActionTitle = "跳过";
    static constexpr const char* kActionIdentifier = "skip";
    /// The longest side of the banner's cover, in pixels.
    static constexpr int kPictureSide = 128;

    NotifyCenter();
    ~NotifyCenter() override;
    NotifyCenter(const NotifyCenter&) = delete;
    NotifyCenter& operator=(const NotifyCenter&) = delete;

    /// "playStatus" with "status" 3 (a song started) shows its banner.
    void notifyPlay(const std::string& key, const plat::Value& value);
    /// Nothing while the main window is key; otherwise the application's
    /// earlier banner goes and this one comes.
    void ShowNotify(const std::string& title, const std::string& subtitle);

    bool shouldPresentNotification() const { return !_innerMainWindowIsKey(); }
    void didActivateNotification(const std::shared_ptr<plat::UserNotification>& notification);

private:
    class Listener;
    struct Song {
        std::string name;
        std::string singer;
        std::string hash;
        std::string singerId;
        std::string albumAudioId;
    };

    static Song currentSong();
    void songStarted(const Song& song);
    void loadCover(const Song& song);
    /// Replaces the banner with one that shows the cover, once.
    void coverArrived(const std::shared_ptr<plat::Image>& cover);
    /// The main form's window is key, not miniaturised and visible.
    bool _innerMainWindowIsKey() const;

    std::shared_ptr<Listener> listener_;
    /// The last banner delivered, while no later song has started.
    std::shared_ptr<plat::UserNotification> banner_;
    bool bannerActivated_ = false;
    // Counts songs; a cover that is not the newest song's is dropped. Held
    // shared so that a late completion can tell the banners are gone.
    std::shared_ptr<std::uint64_t> song_ = std::make_shared<std::uint64_t>(0);
};
