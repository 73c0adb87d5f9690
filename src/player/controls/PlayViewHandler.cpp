/*
 * Translates hub notices, settings and log-outs into the states of a compact player's controls.
 * The constructor shows the current state once through `_innerInitData`; from then on an inner
 * listener forwards notices to `notifyPlay`, `notifyConfig` and `userChange`. A status change
 * leads to `songStarted`, to `songEnded` or just to the play button, while the `...Update` methods
 * read the stored values again. Album pictures come in two asynchronous steps, lookup and then
 * load, and a shared request counter drops answers that have become outdated.
 */
#include "player/controls/PlayViewHandler.h"

#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/ScrollLabel.h"
#include "foundation/controls/StatusButton.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/user/UserManager.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/TextField.h"
#include "platform/layer/Layer.h"
#include "platform/view/DevicePixels.h"
#include "player/controls/AlbumPictureSource.h"
#include "player/controls/PlayProgressControl.h"
#include "player/playback/PlayingInfo.h"

namespace {

constexpr const char* kNoSongName = "Plimo音乐";
constexpr const char* kUnknownSinger = "未知歌手";

AppNotifyCenter& hub() { return AppNotifyCenter::shared(); }

plat::Value playAttribute(const std::string& key) { return hub().dataForKey(key, HubValueKind::PlayAttribute); }

/// Runs `action` on the control when it is still there.
template <class T, class Action>
void with(const std::weak_ptr<T>& control, Action&& action) {
    // The lock owns the control until `action` returns, so it cannot be destroyed halfway through.
    if (const auto held = control.lock()) action(*held);
}

}  // namespace

/// The handler's registration with the hub and the user manager, which hold
/// their listeners weakly: it lives exactly as long as the handler.
class PlayViewHandler::Listener final : public AppNotifyDelegate, public UserChangeObserver {
public:
    // The back reference is not owning. The handler holds the only lasting shared pointer to the
    // listener and unregisters it in its destructor.
    explicit Listener(PlayViewHandler& handler) : handler_(handler) {}

    void notifyPlay(const std::string& key, const plat::Value& value) override { handler_.notifyPlay(key, value); }
    void notifyConfig(const std::string& key, const plat::Value& value) override { handler_.notifyConfig(key, value); }
    void userChange(std::int64_t userID, bool, std::int64_t, const std::string&, std::int64_t, double,
                    double) override {
        handler_.userChange(userID);
    }

private:
    PlayViewHandler& handler_;
};

PlayViewHandler::PlayViewHandler(Controls controls)
    : controls_(std::move(controls)), listener_(std::make_shared<Listener>(*this)) {
    // The default must be taken before `_innerInitData` runs, which may already put another
    // picture into the view. A view without a layer leaves the default null.
    with(controls_.imageView, [&](plat::ImageView& view) {
        if (const auto& layer = view.layer()) defaultImage_ = layer->contents();
    });
    hub().addNotifyWithDelegate(listener_);
    _innerInitData();
}

// After this body the members go in reverse order: the listener first, then the request counter.
// Once the counter is gone, picture completions still under way fail their check and do not touch
// the handler.
PlayViewHandler::~PlayViewHandler() {
    hub().removeNotifyWithDelegate(listener_);
    UserManager::shared().removeUserChangeObserver(listener_);
}

void PlayViewHandler::_innerInitData() {
    // The song's texts and ids come from the hub's attribute, which may hold no record; the
    // strings then stay empty and the placeholders show.
    const auto info = playAttribute("playSongInfo").objectAs<PlayingInfo>();
    std::string name, singer, songHash, singerId, albumAudioId;
    if (info) {
        std::lock_guard lock(*info);
        name = info->getFitSongName();
        singer = info->singerName;
        songHash = info->songHash;
        singerId = info->singerID;
        albumAudioId = info->album_audio_id;
    }
    setSongName(name.empty() ? kNoSongName : name);
    setSinger(singer.empty() ? kUnknownSinger : singer);
    {
        // The play state comes from the shared record instead. The lock on the first record has
        // ended by now, so the two are never held together.
        const auto& current = PlayingInfo::shared();
        std::lock_guard lock(*current);
        setPlaying(current->playStatus == PlayingInfo::kStatusPlaying);
    }
    // One filled id is enough to try a lookup; with none, the default picture shows without a
    // request.
    if (info && !(singerId.empty() && songHash.empty() && albumAudioId.empty())) {
        loadAlbumPicture(songHash, singerId, albumAudioId);
    } else {
        showPicture(defaultImage_);
    }
    with(controls_.lyricButton,
         [](PolymCheckBox& lyric) { lyric.setState(hub().dataForSection("DesktopView", "status").toBool()); });
    preUpdate();
    likeUpdate();
    downloadUpdate();
    modeUpdate();
    _innerGuessStatus(playAttribute("guessStatus").toBool(false));
    UserManager::shared().addUserChangeObserver(listener_);
}

void PlayViewHandler::notifyPlay(const std::string& key, const plat::Value& value) {
    if (key == "playStatus") {
        // A notice without a usable status is passed on as -1.
        playStatusChanged(playerStatusFromNumber(value["status"].toInt(-1)));
    } else if (key == "playPosition") {
        // The notice carries only the position; the length is read from the hub. Both are
        // milliseconds: 215000 and 43500 become 215 and 43.5 seconds.
        setProgress(playAttribute("playDuration").toDouble() / 1000, value.toDouble() / 1000);
    } else if (key == "playLike") {
        likeUpdate();
    } else if (key == "preState") {
        preUpdate();
    } else if (key == "guessStatus") {
        _innerGuessStatus(value.toBool());
    } else if (key == "ZQPlaySongHash") {
        with(controls_.likeButton, [&](PolymCheckBox& like) {
            // Disabled first, so a value that is not a string leaves the button disabled, just as
            // an empty hash does. The on or off state is not touched here.
            like.setEnabled(false);
            if (value.isString()) like.setEnabled(!value.stringRef().empty());
        });
    }
}

void PlayViewHandler::notifyConfig(const std::string& section, const plat::Value& /*value*/) {
    if (section == "DesktopView") {
        // The lyric window also stores where it stands in this section, on
        // every move: the button follows the stored state, not the notice.
        with(controls_.lyricButton,
             [](PolymCheckBox& lyric) { lyric.setState(hub().dataForSection("DesktopView", "status").toBool()); });
    } else if (section == "Base") {
        // The changed key does not matter: the button depends on two settings of this section, and
        // both are read again.
        modeUpdate();
    }
}

void PlayViewHandler::userChange(std::int64_t userID) {
    // A log-in changes nothing here; the liked state of the song comes with the "playLike"
    // attribute.
    if (userID > 0) return;
    with(controls_.likeButton, [](PolymCheckBox& like) { like.setState(plat::Button::kStateOff); });
}

void PlayViewHandler::playStatusChanged(PlayerStatus status) {
    switch (status) {
        // Ready is the one status that loads a song's name, singer, length and picture. Playing
        // after a pause only switches the button, so the progress is not reset.
        case PlayerStatus::Ready: songStarted(); break;
        case PlayerStatus::Playing:
        // Buffering counts as playing, so the button does not flicker to off while data is
        // awaited.
        case PlayerStatus::Buffering: setPlaying(true); break;
        case PlayerStatus::Paused: setPlaying(false); break;
        case PlayerStatus::Stopped:
        case PlayerStatus::Ended:
        case PlayerStatus::Failed: songEnded(); break;
        default: break;
    }
}

void PlayViewHandler::songStarted() {
    std::string name, singer, songHash, singerId, albumAudioId;
    double duration = 0;
    {
        // Everything is copied in this block so that the lock is free before controls are changed
        // and the picture is looked up, as a source may answer within the call.
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        name = info->getFitSongName();
        singer = info->singerName;
        songHash = info->songHash;
        singerId = info->singerID;
        albumAudioId = info->album_audio_id;
        duration = static_cast<double>(info->duration);
    }
    setSongName(name.empty() ? kNoSongName : name);
    // A singer made of a single space counts as unknown too.
    setSinger(singer.empty() || singer == " " ? kUnknownSinger : singer);
    setPlaying(true);
    with(controls_.progress, [&](PlayProgressControl& progress) {
        // The record's length is in milliseconds: 215000 gives a maximum of 215.
        progress.setMax(duration / 1000);
        progress.setMin(0);
        progress.setCurrent(0);
    });
    loadAlbumPicture(songHash, singerId, albumAudioId);
    downloadUpdate();
}

void PlayViewHandler::songEnded() {
    with(controls_.downloadButton, [](PolymButton& download) { download.setEnabled(false); });
    // `songStarted` does not enable the like button again; that is left to the "ZQPlaySongHash"
    // and "playLike" notices.
    with(controls_.likeButton, [](PolymCheckBox& like) { like.setEnabled(false); });
    setPlaying(false);
    // A picture still on its way belongs to the song that ended.
    ++*pictureRequest_;
    showPicture(defaultImage_);
    setSongName(kNoSongName);
    with(controls_.progress, [](PlayProgressControl& progress) { progress.setCurrent(0); });
    setSinger(kUnknownSinger);
}

void PlayViewHandler::likeUpdate() {
    const auto like = controls_.likeButton.lock();
    if (!like) return;
    like->setEnabled(false);
    {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        // Liking needs a remote hash, so a song without one, such as a purely local file, has the
        // button disabled.
        like->setEnabled(!info->remoteHash.empty());
    }
    if (!like->isEnabled()) like->setState(plat::Button::kStateOff);
    const plat::Value liked = playAttribute("playLike");
    // No attribute at all means the liked state is unknown: the button is disabled even when the
    // song has a remote hash.
    if (liked.isAbsent()) {
        like->setEnabled(false);
        return;
    }
    // The fallback -2 matches no branch below, so an unreadable value leaves the state alone,
    // while -1 switches it off. With a remote hash and the value 1, the button ends enabled and
    // on.
    const std::int64_t value = liked.toInt(-2);
    if (value == 0 || value == 1) like->setState(static_cast<int>(value));
    else if (value == -1) like->setState(plat::Button::kStateOff);
}

void PlayViewHandler::downloadUpdate() {
    with(controls_.downloadButton, [](PolymButton& download) {
        // A missing attribute counts as 0. The values 0 and 1 become the button's state, -1
        // disables it, and other numbers change nothing.
        const std::int64_t value = playAttribute("playDownload").toInt(0);
        if (value == 0 || value == 1) download.setState(static_cast<int>(value));
        else if (value == -1) download.setEnabled(false);
    });
}

void PlayViewHandler::preUpdate() {
    // Only -1 disables the button; a missing attribute counts as 0 and leaves it enabled.
    with(controls_.preButton, [](PolymButton& pre) { pre.setEnabled(playAttribute("preState").toInt(0) != -1); });
}

void PlayViewHandler::modeUpdate() {
    with(controls_.modeButton, [](StatusButton& mode) {
        // "In order" is stored as repeat all with a switch on; a button with a
        // picture for it has that one after the numbered modes'.
        constexpr std::size_t kInOrderPicture = 3;
        const bool inOrder = hub().dataForSection("Base", "PlayInOrder").toBool(false);
        // With four pictures, in order shows index 3. With three, it falls back to the stored
        // number, which is 0 in that mode, so the button shows repeat all.
        mode.setStatusIndex(inOrder && mode.statusCount() > kInOrderPicture
                                ? kInOrderPicture
                                : static_cast<std::size_t>(hub().dataForSection("Base", "PlayMode").toUInt()));
    });
}

// The delete and previous buttons swap places: one is hidden exactly when the other is not.
// Whether previous is enabled stays with `preUpdate`.
void PlayViewHandler::_innerGuessStatus(bool on) {
    with(controls_.deleteButton, [&](PolymButton& remove) { remove.setHidden(!on); });
    with(controls_.preButton, [&](PolymButton& pre) { pre.setHidden(on); });
}

void PlayViewHandler::loadAlbumPicture(const std::string& songHash, const std::string& singerId,
                                       const std::string& albumAudioId) {
    // Counted before the view is checked, so a new song outdates older requests even when no view
    // is there. If request 4 is still loading when the next song makes the counter 5, its picture
    // fails the comparison and is dropped.
    const std::uint64_t request = ++*pictureRequest_;
    const auto view = controls_.imageView.lock();
    if (!view) return;
    // Measured now and carried along, so the picture is decoded for the view's size at the time of
    // the request.
    const plat::PixelSize shownAt = plat::devicePixels(*view, view->bounds().size);
    // Only the newest request of a live handler may show its picture: a slow
    // cover of an earlier song must not replace the current one.
    const auto current = [weak = std::weak_ptr(pictureRequest_), request] {
        const auto latest = weak.lock();
        return latest && *latest == request;
    };
    // Both completions hold a bare `this`, so `current()` must pass before a member is used. The
    // check and the use are not guarded against other threads; they rely on completions arriving
    // on the main thread.
    AlbumPictureSource::shared().lookup(
        songHash, singerId, albumAudioId, [this, current, shownAt](std::optional<std::string> link) {
            // Without a link the view keeps what it shows.
            if (!link || !current()) return;
            AlbumPictureSource::shared().load(*link, shownAt, [this, current](std::shared_ptr<plat::Image> picture) {
                // Checked again because the song may have changed, or the handler gone, while the
                // picture loaded. A failed load shows the default picture.
                if (!current()) return;
                showPicture(picture ? std::move(picture) : defaultImage_);
            });
        });
}

void PlayViewHandler::showPicture(std::shared_ptr<plat::Image> picture) {
    with(controls_.imageView, [&](plat::ImageView& view) {
        // The picture is drawn as layer contents, so a view without a layer must get one first.
        if (!view.layer()) view.setWantsLayer(true);
        view.layer()->setContents(std::move(picture));
    });
}

void PlayViewHandler::setSongName(const std::string& name) {
    with(controls_.songNameLabel, [&](ScrollLabel& label) { label.setText(name); });
}

void PlayViewHandler::setSinger(const std::string& singer) {
    with(controls_.singerLabel, [&](plat::TextField& label) { label.setStringValue(singer); });
}

void PlayViewHandler::setProgress(double max, double current) {
    with(controls_.progress, [&](PlayProgressControl& progress) {
        progress.setMax(max);
        progress.setMin(0);
        progress.setCurrent(current);
    });
}

void PlayViewHandler::setPlaying(bool on) {
    with(controls_.playButton,
         [&](PolymCheckBox& play) { play.setState(on ? plat::Button::kStateOn : plat::Button::kStateOff); });
}
