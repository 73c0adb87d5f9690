/*
 * Turns playback, like and window state into the images and enabled flags of touch bar items, and
 * turns touches into `PlayControllerHandler` calls. The constructor registers for notices, builds
 * the items into `controlItems_`, then sets each first state through the same setters that later
 * notices use. The bar is made separately, on demand, and lists its items by identifier only; the
 * item objects are handed out by `makeItemForIdentifier`. Each setter looks its view up afresh and
 * changes nothing when the view is missing.
 */
#include "player/controls/TouchBarHandler.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/PlayerStatus.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"

#include <mutex>

namespace {

// Index of the middle segment, the one whose image changes with playback. It has to match both the
// place of the play image in the constructor's array and `case 1` of the click switch.
constexpr int kPlaySegment = 1;

constexpr const char* kImageSearch = "TouchBarSearch";
constexpr const char* kImageLike = "TouchBarLike";
constexpr const char* kImageNoLike = "TouchBarNoLike";
constexpr const char* kImageLyricOpen = "TouchBarLyricOpen";
constexpr const char* kImageLyricClose = "TouchBarLyricClose";
constexpr const char* kImageMainMode = "TouchBarMainMode";
constexpr const char* kImageMiniMode = "TouchBarMiniMode";

/// Prepared, started and buffering show the pause image; every other status the play image.
bool showsPause(PlayerStatus status) {
    return status == PlayerStatus::Ready || status == PlayerStatus::Playing || status == PlayerStatus::Buffering;
}

// The action is a plain function pointer, so an item holds no reference back to the handler. A
// `nullopt` image leaves the first picture to the state setters that the constructor runs at its
// end.
std::shared_ptr<plat::TouchBarItem> buttonItem(const char* identifier, const char* title,
                                               std::optional<std::string> image, void (*action)()) {
    return std::make_shared<plat::TouchBarItem>(
        identifier, std::make_shared<plat::TouchBarButton>(title, std::move(image), action));
}

}  // namespace

// These are aliasing pointers: each points at one base of this object but shares the count of
// `registration_`, so releasing them never deletes the handler. `registration_` must stay declared
// before them in the class, since members are initialized in declaration order.
TouchBarHandler::TouchBarHandler(std::weak_ptr<const void> /*responder*/)
    : barDelegate_(registration_, static_cast<plat::TouchBarDelegate*>(this)),
      hubListener_(registration_, static_cast<AppNotifyDelegate*>(this)),
      viewObserver_(registration_, static_cast<ViewNotifyObserver*>(this)) {
    PlayerShell::ifInstalled(&PlayerShell::addViewNotifyObserver, viewObserver_);
    AppNotifyCenter::shared().addNotifyWithDelegate(hubListener_);

    auto group = std::make_shared<plat::TouchBarSegmentedControl>(
        std::array<std::string, 3>{plat::kTouchBarSkipToStartTemplate, plat::kTouchBarPlayTemplate,
                                   plat::kTouchBarSkipToEndTemplate},
        [](const plat::TouchBarSegmentedControl& sender) {
            // The case numbers follow the order of the images above: 0 is skip to start, 1 is
            // play, 2 is skip to end. A different index does nothing.
            switch (sender.selectedSegment()) {
                case 0: PlayControllerHandler::preClick(); break;
                case 1: PlayControllerHandler::playClick(); break;
                case 2: PlayControllerHandler::nextClick(); break;
                default: break;
            }
        });
    // Previous, play and next are buttons: none stays selected after a touch.
    group->setMomentaryTracking(true);
    controlItems_[kGroupItem] = std::make_shared<plat::TouchBarItem>(kGroupItem, group);
    controlItems_[kSearchItem] = buttonItem(kSearchItem, "", kImageSearch, &PlayControllerHandler::searchClick);
    controlItems_[kLikeItem] = buttonItem(kLikeItem, " ", std::nullopt, &PlayControllerHandler::likeClick);
    controlItems_[kLyricItem] = buttonItem(kLyricItem, " ", std::nullopt, &PlayControllerHandler::lyricClick);
    controlItems_[kModeItem] = buttonItem(kModeItem, " ", std::nullopt, &PlayControllerHandler::windowModeClick);

    {
        // The playing info is itself the lockable object, so its status is read under its own
        // lock. The inner block releases that lock before the hub and the shell are asked below.
        const auto& info = PlayingInfo::shared();
        const std::lock_guard lock(*info);
        setPlaying(info->playStatus == PlayingInfo::kStatusPlaying);
    }
    // The stored value takes the same path as a later "playLike" notice; if it is absent or null,
    // the button starts disabled.
    setLike(AppNotifyCenter::shared().dataForKey("playLike", HubValueKind::PlayAttribute));
    // Without a shell, or with the view not registered, a window counts as not shown. Registration
    // is tested first, so the visibility of an unregistered view is not asked for.
    const PlayerShell* shell = PlayerShell::installed();
    setLyricShown(shell && shell->isRegistered(PlayerShell::kDesktopView) &&
                  shell->isWindowVisible(PlayerShell::kDesktopView));
    setMiniShown(shell && shell->isRegistered(PlayerShell::kMiniView) && !shell->isViewHidden(PlayerShell::kMiniView));
}

TouchBarHandler::~TouchBarHandler() {
    // Taking the observers out belongs in this body: members are destroyed only after it, so both
    // pointers are still valid here.
    PlayerShell::ifInstalled(&PlayerShell::removeViewNotifyObserver, viewObserver_);
    AppNotifyCenter::shared().removeNotifyWithDelegate(hubListener_);
}

const std::shared_ptr<plat::TouchBar>& TouchBarHandler::getTouchBar() {
    if (!bar_) {
        bar_ = std::make_shared<plat::TouchBar>();
        bar_->setDelegate(barDelegate_);
        bar_->setCustomizationIdentifier(kBarIdentifier);
        std::vector<std::string> items{
            kModeItem, kSearchItem, kLikeItem, kLyricItem, plat::kTouchBarOtherItemsProxy, plat::kTouchBarFlexibleSpace,
            kGroupItem};
        // The same list serves as default and as allowed set. The move has to stay in the second
        // call, because the first still needs the strings.
        bar_->setDefaultItemIdentifiers(items);
        bar_->setCustomizationAllowedItemIdentifiers(std::move(items));
    }
    return bar_;
}

std::shared_ptr<plat::TouchBarItem> TouchBarHandler::makeItemForIdentifier(const std::string& identifier) {
    // `find` rather than `operator[]`, so an unknown identifier gives null and leaves no empty
    // entry in the map. The proxy and the flexible space in the bar's list have no entry here and
    // give null too.
    const auto it = controlItems_.find(identifier);
    return it == controlItems_.end() ? nullptr : it->second;
}

void TouchBarHandler::notifyPlay(const std::string& key, const plat::Value& value) {
    if (key == "playStatus") {
        setPlaying(showsPause(playerStatusFromNumber(value["status"].toInt(-1))));
    } else if (key == "playLike") {
        setLike(value);
    }
}

void TouchBarHandler::viewNotifyObserver(const std::string& name, const plat::Value& status) {
    const bool shown = status["status"].toBool(false);
    if (name == PlayerShell::kMiniView) {
        setMiniShown(shown);
    } else if (name == PlayerShell::kDesktopView) {
        setLyricShown(shown);
    }
}

template <class View>
std::shared_ptr<View> TouchBarHandler::viewOf(const char* identifier) const {
    // Null covers two cases: no item under this identifier, or an item whose view is of another
    // kind than `View`.
    const auto it = controlItems_.find(identifier);
    return it == controlItems_.end() ? nullptr : std::dynamic_pointer_cast<View>(it->second->view());
}

void TouchBarHandler::setPlaying(bool playing) {
    if (const auto group = viewOf<plat::TouchBarSegmentedControl>(kGroupItem)) {
        // The image shows what a touch will do, not the current state: pause while playing, play
        // otherwise.
        group->setImage(kPlaySegment, playing ? plat::kTouchBarPauseTemplate : plat::kTouchBarPlayTemplate);
    }
}

void TouchBarHandler::setLike(const plat::Value& like) {
    const auto button = viewOf<plat::TouchBarButton>(kLikeItem);
    if (!button) return;
    // Reduces the value to four cases: 1 is liked, 0 is not liked, absent or null becomes -1, and
    // a value that gives no number falls back to 2. So a missing value shows the no-like image
    // disabled, while 2 or a number such as 5 reaches `default` and shows no image at all.
    const std::int64_t value = like.isAbsent() || like.isNull() ? -1 : like.toInt(2);
    switch (value) {
        case 1:
            button->setImage(kImageLike);
            button->setEnabled(true);
            break;
        case 0:
            button->setImage(kImageNoLike);
            button->setEnabled(true);
            break;
        case -1:
            button->setImage(kImageNoLike);
            button->setEnabled(false);
            break;
        default:
            button->setImage(std::nullopt);
            button->setEnabled(false);
            break;
    }
}

void TouchBarHandler::setLyricShown(bool shown) {
    if (const auto button = viewOf<plat::TouchBarButton>(kLyricItem)) {
        button->setImage(shown ? kImageLyricOpen : kImageLyricClose);
    }
}

void TouchBarHandler::setMiniShown(bool shown) {
    if (const auto button = viewOf<plat::TouchBarButton>(kModeItem)) {
        // The image is that of the other mode: with the mini window shown the button carries the
        // main-mode image.
        button->setImage(shown ? kImageMainMode : kImageMiniMode);
    }
}
