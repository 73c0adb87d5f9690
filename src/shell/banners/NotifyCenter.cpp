/*
 * Shows a banner when the hub reports a song start, then swaps it for one with the cover once that
 * is loaded. A start runs from notifyPlay through songStarted and ShowNotify to loadCover, whose
 * two asynchronous steps end in coverArrived. The counter song_ tells those late completions
 * whether their song is still the newest and whether this object still exists, while banner_ ties
 * together delivery, cover and clicks.
 */
#include "shell/banners/NotifyCenter.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/PlayerStatus.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"
#include "player/controls/AlbumPictureSource.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/playback/PlayingInfo.h"
#include "shell/banners/BannerPicture.h"
#include "shell/mainform/MainFormController.h"
#include "windows/WindowManager.h"

#include <algorithm>

namespace {

plat::UserNotificationCenter& center() { return plat::UserNotificationCenter::defaultUserNotificationCenter(); }

/// A banner of the song, with or without its cover.
std::shared_ptr<plat::UserNotification> makeBanner(const std::string& title, const std::string& subtitle) {
    auto banner = std::make_shared<plat::UserNotification>();
    banner->title = title;
    banner->subtitle = subtitle;
    banner->hasActionButton = true;
    banner->actionButtonTitle = NotifyCenter::kActionTitle;
    banner->actionIdentifier = NotifyCenter::kActionIdentifier;
    return banner;
}

}  // namespace

/// The banners' registration with the hub and the centre, which hold their
/// listeners and delegates weakly: it lives exactly as long as the banners.
class NotifyCenter::Listener final : public AppNotifyDelegate, public plat::UserNotificationCenterDelegate {
public:
    explicit Listener(NotifyCenter& banners) : banners_(banners) {}

    void notifyPlay(const std::string& key, const plat::Value& value) override { banners_.notifyPlay(key, value); }
    bool shouldPresentNotification(plat::UserNotificationCenter&, const plat::UserNotification&) override {
        return banners_.shouldPresentNotification();
    }
    void didActivateNotification(plat::UserNotificationCenter&,
                                 const std::shared_ptr<plat::UserNotification>& notification) override {
        banners_.didActivateNotification(notification);
    }

private:
    NotifyCenter& banners_;
};

NotifyCenter::NotifyCenter() : listener_(std::make_shared<Listener>(*this)) {
    center().setDelegate(listener_);
    AppNotifyCenter::shared().addNotifyWithDelegate(listener_);
}

NotifyCenter::~NotifyCenter() {
    // Another object may have become the delegate since; its registration is left alone.
    if (center().delegate() == listener_) center().setDelegate({});
    AppNotifyCenter::shared().removeNotifyWithDelegate(listener_);
}

void NotifyCenter::notifyPlay(const std::string& key, const plat::Value& value) {
    if (key != "playStatus" || playerStatusFromNumber(value["status"].toInt(-1)) != PlayerStatus::Ready) return;
    songStarted(currentSong());
}

NotifyCenter::Song NotifyCenter::currentSong() {
    const auto& info = PlayingInfo::shared();
    // Held while all the fields are copied, so that a writer taking the same lock cannot change
    // the song halfway.
    std::lock_guard lock(*info);
    return {info->songName, info->singerName, info->songHash, info->singerID, info->album_audio_id};
}

void NotifyCenter::songStarted(const Song& song) {
    // Counting first makes covers still on their way stale. banner_ is then cleared so that after
    // ShowNotify it tells whether a banner was delivered; with the main window key it stays null
    // and no cover is looked up.
    ++*song_;
    banner_.reset();
    ShowNotify(song.name, song.singer);
    if (banner_) loadCover(song);
}

void NotifyCenter::ShowNotify(const std::string& title, const std::string& subtitle) {
    if (_innerMainWindowIsKey()) return;
    center().removeAllDeliveredNotifications();
    banner_ = makeBanner(title, subtitle);
    bannerActivated_ = false;
    center().deliverNotification(banner_);
}

void NotifyCenter::loadCover(const Song& song) {
    // True while the banners exist and no later song has begun: a cover asked for as song 7 is
    // dropped once the counter reads 8. The completions capture plain this, so they must call it
    // before touching a member.
    const auto current = [weak = std::weak_ptr(song_), song = *song_] {
        const auto latest = weak.lock();
        return latest && *latest == song;
    };
    AlbumPictureSource::shared().lookup(
        song.hash, song.singerId, song.albumAudioId, [this, current](std::optional<std::string> link) {
            if (!link || !current()) return;
            // Checked a second time in the completion, as another song can start while the picture
            // loads.
            AlbumPictureSource::shared().load(*link, [this, current](std::shared_ptr<plat::Image> picture) {
                if (picture && current()) coverArrived(picture);
            });
        });
}

void NotifyCenter::coverArrived(const std::shared_ptr<plat::Image>& cover) {
    // No banner to replace, a cover already shown, or a banner the user has acted on: none of
    // these leads to a second delivery.
    if (!banner_ || banner_->contentImage || bannerActivated_) return;
    const auto& delivered = center().deliveredNotifications();
    // Closed by the user or the server, or taken away when the application came forward.
    if (std::find(delivered.begin(), delivered.end(), banner_) == delivered.end()) return;
    const auto picture = bannerPicture(*cover, kPictureSide);
    if (!picture) return;
    auto withCover = makeBanner(banner_->title, banner_->subtitle);
    withCover->contentImage = picture;
    center().removeAllDeliveredNotifications();
    // banner_ has to be the object delivered, because coverArrived and didActivateNotification
    // compare it by pointer.
    banner_ = std::move(withCover);
    center().deliverNotification(banner_);
}

void NotifyCenter::didActivateNotification(const std::shared_ptr<plat::UserNotification>& notification) {
    // A click on an older banner still performs its action below but does not mark the current
    // one.
    if (notification == banner_) bannerActivated_ = true;
    switch (notification->activationType) {
        case plat::UserNotification::ActivationType::ActionButtonClicked: PlayControllerHandler::nextClick(); break;
        case plat::UserNotification::ActivationType::ContentsClicked:
            if (const auto mainForm = MainFormController::getController()) mainForm->restoreShow(false);
            break;
        case plat::UserNotification::ActivationType::None: break;
    }
}

bool NotifyCenter::_innerMainWindowIsKey() const {
    // Asked of the registry, so that a check never makes the main form.
    const auto mainForm = WindowManager::shared().getViewController(MainFormController::kName);
    // viewIfLoaded keeps the check from loading the view. A missing form, view or window counts as
    // not key, so banners are shown.
    const auto view = mainForm ? mainForm->viewIfLoaded() : nullptr;
    const auto window = view ? view->window() : nullptr;
    return window && window->isKeyWindow() && !window->isMiniaturized() && window->isVisible();
}
