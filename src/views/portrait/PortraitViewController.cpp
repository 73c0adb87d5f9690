/*
 * Runs the now-playing page: it passes player, hub and button events on to helper objects for the
 * backdrop, lyrics, photo chooser, texts and function buttons, and it slides the page in and out
 * of the window. Loading the view hands the outlets to the helpers first and subscribes to changes
 * around that, because the callbacks use those helpers. The background and lyric modes live in the
 * hub, so the setters write there first and later steps read them back. Showing and hiding share
 * the page's animating flag, which makes canShow and canHide refuse until a slide has settled.
 * Observers and postponed blocks hold the controller weakly and do nothing to it once it is gone.
 */
#include "views/portrait/PortraitViewController.h"

#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/records/UserSetting.h"
#include "lyrics/settings/LyricSettingPopover.h"
#include "lyrics/settings/LyricSettingView.h"
#include "lyrics/view/LyricSeekTick.h"
#include "lyrics/view/LyricView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/graphics/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Window.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "views/portrait/MainLoopDelay.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/PortraitViewLayout.h"
#include "views/portrait/SingerSelectView.h"
#include "views/portrait/background/AccelerateBlur.h"
#include "views/portrait/background/PortraitBackgroundType.h"
#include "views/portrait/lyric/TransparentView.h"
#include "views/portrait/photos/SingerPhotoItem.h"
#include "views/portrait/seekhint/SeekHintView.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

namespace {

// Observed from viewDidLoad on; its arrival resets the lyric buttons through _resetLyricButton.
constexpr const char* kLyricResponse = "LyricManagerGetLyricResponseNotification";

/// The short control bar, made when missing; nothing when its class is not
/// registered.
std::shared_ptr<CommonViewController> shortBar() {
    // Goes through the class registry by name, so this page needs no compile-time knowledge of the
    // bar's controller.
    const auto native =
        plat::ClassRegistry<NativeControllerClass>::shared().create(PortraitViewController::kShortBarClass);
    return native ? native->getController() : nullptr;
}

// Builds a fresh controller on each call from its own copy of the context. Reuse of an existing
// page is decided earlier, in PortraitViewController::getController.
class PortraitViewInterface final : public plat::InterfaceBuilder {
public:
    explicit PortraitViewInterface(const ViewContext& context) : context_(context) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        return {std::make_shared<PortraitViewController>(context_)};
    }

private:
    const ViewContext context_;
};

// Forwards to the static lookup instead of constructing, so a caller that knows the page by class
// name gets the registered controller when there is one.
class PortraitViewControllerClass final : public NativeControllerClass {
public:
    std::shared_ptr<CommonViewController> getController() override { return PortraitViewController::getController(); }
};

// Locks an outlet for the length of a statement or scope; the result is null when the view is gone
// or was not set, so callers test it.
template <class T>
std::shared_ptr<T> the(const std::weak_ptr<T>& outlet) {
    return outlet.lock();
}

}  // namespace

// The lambda copies the context, because the factory is called after this function has returned.
void PortraitViewController::registerClasses(const ViewContext& context) {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kName, [context] { return std::make_shared<PortraitViewInterface>(context); });
    plat::ClassRegistry<NativeControllerClass>::shared().registerClass<PortraitViewControllerClass>(
        "PortraitViewController");
    // The chooser's items and the singer list that the page makes by name.
    SingerPhotoItem::registerInterface();
    SingerSelectView::registerInterface();
    SeekHintView::registerInterfaces();
}

// Looks up without creating. The result is null when nothing is registered under kName or when
// what is there has another type.
std::shared_ptr<PortraitViewController> PortraitViewController::registered() {
    return std::dynamic_pointer_cast<PortraitViewController>(WindowManager::shared().getViewController(kName));
}

// Looks for the registered page before asking the window manager for one, so a second call finds
// the first page again. The cast makes the result null if the manager hands back another type or
// nothing.
std::shared_ptr<PortraitViewController> PortraitViewController::getController() {
    if (auto existing = registered()) return existing;
    return std::dynamic_pointer_cast<PortraitViewController>(
        WindowManager::shared().viewController(kName, FrameType::View));
}

// The action handlers registered here capture a bare `this`, so they must not be called after the
// controller is destroyed. They are in place before the view is loaded.
PortraitViewController::PortraitViewController(const ViewContext& context) : context_(context) {
    answerLyricActions();
    answerFunctionActions();
    answerSingerPhotoActions();
}

PortraitViewController::~PortraitViewController() {
    // The page can outlive its controller, and its observation of portraitViewMode_ would then
    // refer to a destroyed member. Going through portraitView keeps destruction from loading a
    // page that was not loaded before.
    if (const auto page = portraitView()) page->forgetController();
}

// Null until the view is loaded, and asking does not load it. Code that needs the page to exist
// calls view() first, as setFullMode does.
std::shared_ptr<PortraitView> PortraitViewController::portraitView() const {
    return std::dynamic_pointer_cast<PortraitView>(viewIfLoaded());
}

std::shared_ptr<plat::Image> PortraitViewController::accelerateBlurWithImage(
    const std::shared_ptr<plat::Image>& picture) {
    // The leading :: selects the free function; without it the member would call itself without
    // end.
    return ::accelerateBlurWithImage(picture);
}

void PortraitViewController::loadSongPictures() { backdrop_.loadSongPictures(); }

// Applies a background mode only when it differs from the stored one, but reports the modes to the
// shell in both cases. Choosing the current mode again therefore leaves the page as it is and
// still sends a report.
void PortraitViewController::setPortraitViewMode(PortraitBackground mode) {
    if (portraitBackgroundType(context_.hub) != mode) {
        // Stored before anything else, because notifyLyricModeAndPortraitMode and onFrameChange
        // read the mode from the hub and would otherwise still see the old one.
        context_.hub.updateValue(plat::Value{{"PortraitBackgroundType", static_cast<std::int64_t>(mode)}}, kName,
                                 HubValueKind::Settings, false);
        _innerViewMode(mode, false);
        // Setting the observable is what tells the page's followBackgroundMode rule, which decides
        // whether the lyric select button is enabled.
        portraitViewMode_.set(mode);
        if (const auto overlay = transparentView.lock()) overlay->dismissBlur(false);
    }
    notifyLyricModeAndPortraitMode();
}

// Shared by the first load, with `init` true, and by later mode changes, with `init` false. It
// writes nothing to the hub, so the caller stores the mode.
void PortraitViewController::_innerViewMode(PortraitBackground mode, bool init) {
    backdrop_.enterMode(mode, init);
    // Album mode forces the beside-album layout without touching the stored lyric type. With type
    // X stored, entering album shows kBesideAlbum, and leaving it reads X back from the hub.
    const PortraitLyricLayout layoutType =
        mode == PortraitBackground::kAlbum ? PortraitLyricLayout::kBesideAlbum : portraitLyricType(context_.hub);
    if (const auto page = portraitView()) page->setPortraitViewShowMode(mode);
    lyric_.layout(layoutType);
}

void PortraitViewController::imageDidTake(const std::shared_ptr<PortraitViewModel>& viewModel, int index) {
    // The backdrop files the photo first and returns nothing when it did not take it. An open
    // chooser then gains the item at once, with the index and tick the backdrop gave it; a closed
    // one is left alone.
    const auto filed = backdrop_.photoDidTake(viewModel, index);
    if (filed && photoChooser_.isShown())
        photoChooser_.addItem(filed->image, filed->singerName, filed->index, filed->ticked);
}

void PortraitViewController::changeImage() { backdrop_.changeImage(); }

void PortraitViewController::setPortraitWithImage(const std::shared_ptr<plat::Image>& picture) {
    backdrop_.setPortraitWithImage(picture);
}

void PortraitViewController::showCopyBar(std::int64_t height) { backdrop_.showCopyBar(height); }

void PortraitViewController::answerSingerPhotoActions() {
    answerAction("singerPhotoClick:", [this](const plat::Object*) { singerPhotoClick(); });
    answerAction("selectAllClick:", [this](const plat::Object*) { selectAllClick(); });
    answerAction("singerOkClick:", [this](const plat::Object*) { singerOkClick(); });
    answerAction("singerCancelClick:", [this](const plat::Object*) { singerCancelClick(); });
}

void PortraitViewController::singerPhotoClick() { photoChooser_.openOrTellNone(view()); }

void PortraitViewController::showPreviewSingerPhotos() { photoChooser_.show(); }

void PortraitViewController::updateSingerItemWithImage(const std::shared_ptr<plat::Image>& image,
                                                       const std::string& singerName, int index, bool check) {
    photoChooser_.addItem(image, singerName, index, check);
}

bool PortraitViewController::isSelectAll() const { return photoChooser_.isSelectAll(); }

void PortraitViewController::selectAllClick() { photoChooser_.selectAllClick(); }

void PortraitViewController::singerOkClick() { photoChooser_.okClick(); }

void PortraitViewController::singerCancelClick() { photoChooser_.cancelClick(); }

void PortraitViewController::singersDidClicked(PortraitTitleLabel& sender) {
    plat::Application::shared().activateIgnoringOtherApps(true);
    if (const auto window = view()->window()) window->makeKeyWindow();
    // While the lyric settings popover is open, a click on the singer only closes it, so the two
    // do not show together. The next click opens the singer list.
    if (const auto& settings = lyric_.settingPopover(); settings && settings->popoverController()) {
        settings->close();
        return;
    }
    // The list takes a shared pointer to the label as a plain view, so the label must itself be
    // owned by a shared pointer.
    singerList_.show(std::static_pointer_cast<plat::View>(sender.shared_from_this()));
}

void PortraitViewController::answerLyricActions() {
    answerAction("actionForLyricDrag:", [this](const plat::Object* sender) {
        // The position travels in the sender. A sender of another type, or none, fails the cast
        // and the drag is ignored.
        if (const auto* picked = dynamic_cast<const LyricSeekTick*>(sender)) actionForLyricDrag(picked->tick);
    });
    answerAction("actionToPlay", [this](const plat::Object*) { actionToPlay(); });
    answerAction("translateClick:", [this](const plat::Object*) { translateClick(); });
    answerAction("pronunciationClick:", [this](const plat::Object*) { pronunciationClick(); });
    answerAction("lyricsettingButtonDidClicked:", [this](const plat::Object*) { lyricsettingButtonDidClicked(); });
}

// Needs lyric_.load to have run, since that supplies the views. The target is set before the first
// layout, the lyric starts once the layout is in place, and the buttons are reset last.
void PortraitViewController::_innerInitLyric(PortraitBackground backgroundMode) {
    const auto self = std::static_pointer_cast<PortraitViewController>(shared_from_this());
    lyric_.setLyricTarget(self);
    _innerViewMode(backgroundMode, true);
    lyric_.startLyric(std::static_pointer_cast<LyricViewOwner>(self));
    _resetLyricButton();
}

void PortraitViewController::_resetLyricButton() { lyric_.resetLyricButtons(); }

void PortraitViewController::lyricsettingButtonDidClicked() { lyric_.openSettings(); }

void PortraitViewController::translateClick() { lyric_.translateClick(); }

void PortraitViewController::pronunciationClick() { lyric_.pronunciationClick(); }

void PortraitViewController::actionForLyricDrag(std::int64_t position) {
    // A drag can end before the start of the song, so negative positions are raised to zero: -250
    // seeks to 0, while 1500 passes through unchanged.
    context_.player->seekTo(static_cast<double>(std::max<std::int64_t>(position, 0)));
}

void PortraitViewController::actionToPlay() { context_.player->play(); }

void PortraitViewController::functionButtonAlignmentCenter() { lyric_.centreTitleAndButtons(); }

PortraitBackground PortraitViewController::storedBackgroundType() const { return portraitBackgroundType(context_.hub); }

// Unlike setPortraitViewMode, it returns without a report to the shell when the type is unchanged.
void PortraitViewController::setLyricMode(PortraitLyricLayout mode) {
    if (portraitLyricType(context_.hub) == mode) return;
    // Written before the report below, which reads subType back from the hub.
    context_.hub.updateValue(plat::Value{{"PortraitLyricType", static_cast<std::int64_t>(mode)}}, kName,
                             HubValueKind::Settings, false);
    lyric_.layout(mode);
    if (const auto overlay = transparentView.lock()) overlay->dismissBlur(false);
    notifyLyricModeAndPortraitMode();
}

void PortraitViewController::setFontSize(std::int64_t size) { lyric_.setFontSize(size); }

void PortraitViewController::setColorHexString(const std::string& hex) { lyric_.setColorHexString(hex); }

void PortraitViewController::setOffset(int milliseconds) { lyric_.setOffset(milliseconds); }

void PortraitViewController::loadView() { setView(PortraitViewLayout::make(*this)); }

// The order here matters: layers, then the helpers with their outlets, then the lyric setup and
// the observers that call into those helpers. Observers asking for the initial value can fire
// during registration, so what they use must be loaded by then.
void PortraitViewController::viewDidLoad() {
    CommonViewController::viewDidLoad();
    const auto page = portraitView();
    const auto self = std::static_pointer_cast<PortraitViewController>(shared_from_this());
    const std::weak_ptr<PortraitViewController> weakSelf = self;
    page->delegate = std::static_pointer_cast<PortraitViewDelegate>(self);
    const PortraitBackground backgroundType = portraitBackgroundType(context_.hub);
    auto& hub = context_.hub;
    page->initLayer();
    // Asks the page for the height each time and holds it weakly, so the backdrop gets no value,
    // not a stale one, once the page is gone.
    const auto copyBarHeight = [weakPage = std::weak_ptr<PortraitView>(page)]() -> std::optional<double> {
        if (const auto shown = weakPage.lock()) return shown->effectBlurHeight();
        return std::nullopt;
    };
    backdrop_.load(self, copyBarHeight, page->imageView.lock(), albumImage,
                   std::static_pointer_cast<PortraitViewModelDelegate>(self), backgroundType);
    photoChooser_.load(self, {singerPhotoContainer, singerPhotoView, checkAllButton, transparentView});
    lyric_.load(
        self, {page, page->lyricView(), transparentView, albumImage, viewOfTitleView, subViewOfTitleView,
               viewOfButtonsView, labelOfSongName, labelOfSingerName, labelOfAlbumName, buttonOfLyricModeSelectEntrance,
               buttonOfTranslate, buttonOfPronunciation, buttonOfShowLyricSetting});
    constexpr unsigned kInitialAndNew = plat::Observable<int>::kInitial | plat::Observable<int>::kNew;
    observations_.push_back(
        context_.player->playerStatus().observe(kInitialAndNew, [weakSelf](const PlayerStatus& status) {
            // The player may report from its own queue; the page changes on the main one.
            ZQDispatch::main(ZQBlockObj::blockObj([weakSelf, status] {
                if (const auto me = weakSelf.lock()) me->onPlayerStatus(playerStatusNumber(status));
            }));
        }));
    _innerInitLyric(backgroundType);
    // With no song information in the hub there is nothing to load pictures for; the Ready status
    // loads them later.
    if (!hub.dataForKey("playSongInfo", HubValueKind::PlayAttribute).isAbsent()) loadSongPictures();
    observations_.push_back(lyric_.lyricType().observe(kInitialAndNew, [weakSelf](const LyricDisplayMode& type) {
        if (const auto me = weakSelf.lock()) me->lyric_.showLyricType(type);
    }));
    observations_.push_back(
        plat::NotificationCenter::defaultCenter().addObserver(kLyricResponse, [weakSelf](const plat::Notification&) {
            if (const auto me = weakSelf.lock()) me->_resetLyricButton();
        }));
    // Asks for new values only, as the layout made just above already fits the current frame.
    observations_.push_back(page->observeFrame(plat::Observable<plat::Rect>::kNew, [weakSelf](const plat::Rect&) {
        if (const auto me = weakSelf.lock()) me->onFrameChange();
    }));
    // Set after the observer is registered, so the stored display mode reaches showLyricType
    // through the same path as later changes.
    lyric_.lyricType().set(lyricDisplayModeOf(UserSetting::getLyricDisplayMode()));
    if (const auto container = the(singerPhotoContainer)) {
        // The shell's report includes whether the photo selector is visible, so it is sent again
        // whenever the container hides or shows, and once on registration.
        observations_.push_back(container->observeHidden(kInitialAndNew, [weakSelf](const bool&) {
            if (const auto me = weakSelf.lock()) me->notifyLyricModeAndPortraitMode();
        }));
    }
    texts_.load({labelOfSongName, labelOfSingerName, labelOfAlbumName}, [weakSelf](PortraitTitleLabel& sender) {
        if (const auto me = weakSelf.lock()) me->singersDidClicked(sender);
    });
    // The song is shared and guarded by its own lock. The hash is copied out and the lock released
    // before the buttons are loaded, so no button code runs under it.
    std::string remoteHash;
    {
        const std::lock_guard lock(*context_.song);
        remoteHash = context_.song->remoteHash;
    }
    // An empty hash starts the function buttons disabled; ZQPlaySongHash in notifyPlay changes
    // that later.
    functionButtons_.load({buttonOfConcern, buttonOfDownload, buttonOfShare, buttonOfComment, commentBadgeView},
                          !remoteHash.empty());
    hub.addNotifyWithDelegate(std::static_pointer_cast<AppNotifyDelegate>(self));
    setFontSize(LyricSettingView::fontSizeOfSelected(context_.hub));
}

// Also called directly by didControllerShow, so its steps must stand being repeated. The comment
// count is copied under the song's lock and shown after release.
void PortraitViewController::viewWillAppear() {
    CommonViewController::viewWillAppear();
    backdrop_.showDefaultCoverIfBlank();
    std::int64_t comments = 0;
    {
        const std::lock_guard lock(*context_.song);
        comments = context_.song->countOfComment;
    }
    updateCommentCount(comments);
}

void PortraitViewController::loadControllerCompleted() {
    setDestroyWhenClose(false);
    CommonViewController::loadControllerCompleted();
}

// A page that is not loaded counts as free to show. During a slide the answer is false, because
// the page then sits in a temporary clip view and a second slide would move it again.
bool PortraitViewController::canShow() const {
    const auto page = portraitView();
    return !page || !page->animating();
}

bool PortraitViewController::canHide() const { return canShow(); }

void PortraitViewController::showWithHandler(std::function<void()> handler) {
    registry().showViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                  std::string(PlayerShell::kMainForm), ShowType::Child, std::move(handler));
}

void PortraitViewController::hideWithHandler(std::function<void()> handler) {
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                   [handler = std::move(handler)] {
                                       // The caller may pass an empty function, and calling one
                                       // throws, hence the test.
                                       if (handler) handler();
                                   });
}

void PortraitViewController::portraitViewHide() {
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()), nullptr);
}

void PortraitViewController::setFullMode(bool full) {
    // Loads the page first: full screen sets the mode before the first show.
    view();
    if (const auto page = portraitView()) page->setHideBar(full);
}

void PortraitViewController::showShortController(bool show) {
    if (show) {
        if (const auto bar = shortBar()) {
            bar->showWithHandler(nullptr);
        } else {
            PLIMO_LOG_ERROR(kLogModule, "no controller can be made for %s", kShortBarName);
        }
    } else if (const auto bar = registry().getViewController(kShortBarName)) {
        // A bar that is gone is not made again only to be closed.
        bar->hideWithHandler(nullptr);
    }
    // Comes after the bar has been shown, because the page sizes this shade from the registered
    // bar's view and finds no rectangle without one.
    if (const auto page = portraitView()) page->showShortBlur(show);
}

// Routes a play attribute by its key. A value of the wrong type is ignored, except for
// ZQPlaySongHash, where a non-string counts as no song and disables the function buttons just as
// an empty string does.
void PortraitViewController::notifyPlay(const std::string& key, const plat::Value& value) {
    if (key == "playComment") {
        if (value.isNumber()) updateCommentCount(value.toInt());
    } else if (key == "playStatus") {
        if (value.isDictionary()) updateFuncKeys(value["status"].toInt());
    } else if (key == "ZQPlaySinger") {
        if (value.isArray()) texts_.setSingers(value);
    } else if (key == "ZQPlaySongName") {
        if (value.isString()) texts_.setSongName(value);
    } else if (key == "ZQPlayAlbumn") {
        if (value.isString()) texts_.setAlbumName(value.stringRef());
    } else if (key == "ZQPlaySongHash") {
        functionButtons_.setEnabled(value.isString() && !value.stringRef().empty());
    }
}

// Only the lyric settings section is handled. Colour and size are checked separately, so a change
// that carries just one of them leaves the other alone.
void PortraitViewController::notifyConfig(const std::string& key, const plat::Value& value) {
    if (key != LyricSettingView::kSection || !value.isDictionary()) return;
    if (const auto& color = value["color"]; color.isString()) setColorHexString(color.stringRef());
    if (const auto& size = value["fontSize"]; size.isNumber()) setFontSize(size.toInt());
}

void PortraitViewController::setSingers(const plat::Value& singers) { texts_.setSingers(singers); }

void PortraitViewController::answerFunctionActions() {
    answerAction("concerDidClicked:", [this](const plat::Object*) { functionButtons_.likeClick(); });
    answerAction("downloadDidClicked:", [this](const plat::Object*) { functionButtons_.downloadClick(); });
    answerAction("shareDidClicked:", [this](const plat::Object*) { functionButtons_.shareClick(); });
    answerAction("commentDidClicked:", [this](const plat::Object*) { functionButtons_.commentClick(); });
}

// Statuses 8 and 10 disable the buttons at once, then clear the count and texts when the main loop
// is idle. Other statuses go straight to showing the buttons, which happens in both cases.
void PortraitViewController::updateFuncKeys(std::int64_t status) {
    if (status == 8 || status == 10) {
        functionButtons_.setEnabled(false);
        const std::weak_ptr<PortraitViewController> weakSelf =
            std::static_pointer_cast<PortraitViewController>(shared_from_this());
        ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weakSelf] {
            const auto me = weakSelf.lock();
            // The controller may have been destroyed while the block waited.
            if (!me) return;
            me->updateCommentCount(0);
            me->texts_.clear();
        }));
    }
    functionButtons_.show();
}

void PortraitViewController::updateCommentCount(std::int64_t count) { functionButtons_.updateCommentCount(count); }

void PortraitViewController::onPlayerStatus(std::uint64_t status) {
    PLIMO_LOG_DEBUG(kLogModule, "%s", "playerStatus notification");
    // The number was made from a PlayerStatus in the observer and is turned back here; values
    // without a case fall through to default and change nothing.
    switch (static_cast<PlayerStatus>(status)) {
        case PlayerStatus::Stopped:
        case PlayerStatus::Ended:
        case PlayerStatus::Failed:
            // The chooser closes before the backdrop is told of the stop, so it is not left open
            // over photos of a song that has ended.
            photoChooser_.close();
            backdrop_.songDidStop();
            break;
        case PlayerStatus::Ready: {
            const std::weak_ptr<PortraitViewController> weakSelf =
                std::static_pointer_cast<PortraitViewController>(shared_from_this());
            // Postponed until the main loop is idle, so loading pictures does not hold up the
            // status callback.
            ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weakSelf] {
                if (const auto me = weakSelf.lock()) me->loadSongPictures();
            }));
            break;
        }
        default: break;
    }
}

void PortraitViewController::onFrameChange() {
    // Only the album layout is rebuilt on a resize. A page being hidden is skipped, since the hide
    // slide itself changes the frame and a rebuild would be wasted on a page about to leave.
    if (!hiding() && portraitBackgroundType(context_.hub) == PortraitBackground::kAlbum)
        lyric_.rebuildAlbumMode(static_cast<double>(lyric_.getLyricFontSize()));
}

// Builds the report from the hub, not from arguments, so callers must store a new mode first.
// Album sends type "album" alone; other backgrounds send "portray" with the stored lyric type as
// subType.
void PortraitViewController::notifyLyricModeAndPortraitMode() {
    plat::Dictionary modes{{"name", "lyric-cover"}, {"status", 1}};
    if (portraitBackgroundType(context_.hub) == PortraitBackground::kAlbum) {
        modes.set("type", "album");
    } else {
        modes.set("type", "portray");
        modes.set("subType", static_cast<std::int64_t>(portraitLyricType(context_.hub)));
    }
    const auto container = the(singerPhotoContainer);
    // A missing container reports false, the same as a hidden one.
    modes.set("isShownPhotoSelector", container && !container->isHidden());
    PlayerShell::ifInstalled(&PlayerShell::lyricModeDidChange, plat::Value(std::move(modes)));
}

// Slides the page up inside a temporary clip view in its grandparent, then settleShown puts it
// back in its parent. Without animation or a grandparent, the page fills the parent at once and
// the handler runs directly.
void PortraitViewController::didControllerShow(const FinishHandler& handler) {
    viewWillAppear();
    const auto page = portraitView();
    const auto parent = page ? page->superview() : nullptr;
    const auto grandparent = parent ? parent->superview() : nullptr;
    if (!useAnimation_ || !grandparent) {
        if (page && parent) page->setFrame({{0, 0}, parent->bounds().size});
        if (handler) handler();
        if (page) page->setAnimating(false);
        return;
    }
    // Set before the page moves, so that resizes and further show or hide requests are refused
    // from here until settleShown.
    page->setAnimating(true);
    const double h = page->effectBlurHeight();
    const std::weak_ptr<PortraitViewController> weakSelf =
        std::static_pointer_cast<PortraitViewController>(shared_from_this());
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weakSelf, h] {
        // A loop kept busy through the whole slide gets here after the page
        // has settled, and a copy made then would cover the bar for good.
        const auto me = weakSelf.lock();
        const auto sliding = me ? me->portraitView() : nullptr;
        if (sliding && sliding->animating()) me->showCopyBar(static_cast<std::int64_t>(h));
    }));
    const plat::Size size = parent->bounds().size;
    const plat::Rect below{0, -size.height, size.width, size.height};
    page->setFrame(below);
    // The clip starts h above the bottom, so the sliding page cannot paint over the bar. For a
    // 1000 by 700 parent and h 63, it is {0, 63, 1000, 637}.
    const auto clip = std::make_shared<plat::View>(plat::Rect{0, h, size.width, size.height - h});
    // The local shared pointer keeps the page alive while it has no superview.
    page->removeFromSuperview();
    page->setFrame(below);
    clip->addSubview(page);
    grandparent->addSubview(clip);
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& context) {
            context.setDuration(kSlideDuration);
            // Frames are relative to the clip, whose origin is h up, so -h cancels that offset. In
            // the 700-high example the page travels from y -700 to -63, which is 0 in the
            // grandparent.
            plat::animator(page).setFrame({0, -h, size.width, size.height});
        },
        [weakSelf, clip, parent, handler] {
            // The handler runs when the slide ends, but the page is still in the clip and marked
            // as animating until the settle delay has passed, so canHide is still false inside it.
            if (handler) handler();
            afterOnMainLoop(kSlideSettle, [weakSelf, clip, parent] {
                if (const auto me = weakSelf.lock()) me->settleShown(clip, parent);
            });
        });
    notifyLyricModeAndPortraitMode();
}

void PortraitViewController::settleShown(const std::shared_ptr<plat::View>& clip,
                                         const std::shared_ptr<plat::View>& parent) {
    const auto page = portraitView();
    if (!page) return;
    // Reads the parent's size now and not from the start of the slide, as resizes in between were
    // ignored by the page.
    page->setFrame({{0, 0}, parent->bounds().size});
    page->removeFromSuperview();
    backdrop_.removeCopyBar();
    clip->removeFromSuperview();
    parent->addSubview(page);
    // Last, so the page accepts resizes and new slides only once it is back in its parent and the
    // copied bar and clip are gone.
    page->setAnimating(false);
}

// Mirrors the show: the page moves into a clip beside the main view, waits kSlideSettle, then
// slides down and is removed. Without a page or a host for the clip there is no slide, and the
// handler runs at once.
void PortraitViewController::didControllerHide(const FinishHandler& handler) {
    const auto page = portraitView();
    const auto mainForm = registry().getViewController(PlayerShell::kMainForm);
    const auto mainView = mainForm ? mainForm->mainView() : nullptr;
    const auto host = mainView ? mainView->superview() : nullptr;
    if (!page || !host) {
        if (page) page->setAnimating(false);
        if (handler) handler();
        return;
    }
    page->setAnimating(true);
    const double h = page->effectBlurHeight();
    // Made at once, not when idle as in the show, because the page is about to move into a clip
    // that cuts off its bottom h.
    showCopyBar(static_cast<std::int64_t>(h));
    const plat::Size size = page->bounds().size;
    const auto clip = std::make_shared<plat::View>(plat::Rect{0, h, size.width, size.height - h});
    page->removeFromSuperview();
    clip->addSubview(page);
    host->addSubview(clip);
    // Offsets the clip's origin so the page does not jump when it changes parent: with h 63, the
    // clip at 63 and the page at -63 add up to 0.
    page->setFrame({0, -h, size.width, size.height});
    const std::weak_ptr<PortraitViewController> weakSelf =
        std::static_pointer_cast<PortraitViewController>(shared_from_this());
    afterOnMainLoop(kSlideSettle, [weakSelf, clip, size, handler] {
        const auto me = weakSelf.lock();
        const auto slid = me ? me->portraitView() : nullptr;
        if (!slid) return;
        plat::AnimationContext::runAnimationGroup(
            [&](plat::AnimationContext& context) {
                context.setDuration(kSlideDuration);
                // Ends a full height below the clip's origin: a 700-high page goes from y -63 to
                // -700, where its top edge meets the clip's bottom edge and nothing shows.
                plat::animator(std::static_pointer_cast<plat::View>(slid))
                    .setFrame({0, -size.height, size.width, size.height});
            },
            [weakSelf, clip, handler] {
                const auto done = weakSelf.lock();
                const auto gone = done ? done->portraitView() : nullptr;
                if (done) done->backdrop_.removeCopyBar();
                // The block owns the clip, so it is taken out of the host even if the controller
                // has gone meanwhile.
                clip->removeFromSuperview();
                if (gone) {
                    gone->removeFromSuperview();
                    gone->setAnimating(false);
                }
                // Runs after the page is out of the tree and its flag cleared, so a handler that
                // asks canShow gets true, unlike the handler of the show slide.
                if (handler) handler();
            });
    });
}
