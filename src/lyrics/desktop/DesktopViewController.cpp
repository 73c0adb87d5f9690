/*
 * Runs a small window, kept above others, that shows the current lyric. Registration lets the
 * window and its controller be made by name; loading builds the views and listeners, and the rest
 * of the set-up waits for an idle main queue. After that, changes to size, font, colour, row count
 * or height end in _innerUpdateLyricInfo, which rebuilds layout and styles from the members.
 * Several of these triggers share one queued update, and the queued blocks hold the controller
 * weakly.
 */
#include "lyrics/desktop/DesktopViewController.h"

#include "foundation/controls/PolymButton.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/records/UserSetting.h"
#include "lyrics/desktop/DesktopLyricAnimations.h"
#include "lyrics/desktop/DesktopLyricStyle.h"
#include "lyrics/desktop/DesktopView.h"
#include "lyrics/desktop/WindowPlacement.h"
#include "lyrics/settings/LyricSettingPopover.h"
#include "lyrics/settings/LyricSettingView.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "lyrics/view/OneLineLayerLayout.h"
#include "platform/app/ClassRegistry.h"
#include "platform/app/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/WindowController.h"
#include "windows/ContentWindow.h"
#include "windows/NativeControllerClass.h"

#include <cmath>

namespace {

constexpr double kWindowWidth = 700;
constexpr double kWindowHeight = 110;
// The lyric sits below the row of buttons.
constexpr double kLyricInset = 8;
constexpr double kButtonRow = 28;
constexpr std::int64_t kLineSpace = 4;
constexpr std::uint64_t kMostRows = 2;
const std::vector<std::int64_t> kAllTypes{0, 1, 2};

// Shared by all controllers of the process, so a lyric window made later is not placed anew until
// resetFirstPlacement clears it.
bool firstPlacementDone = false;
// The main window's pages keep the play controls in a bar this tall along
// its bottom edge: the lyric, always on top, must not cover it.
constexpr double kMainControlsHeight = 80;

// Does in code what an interface file would: each build makes a new window, its controller and the
// content controller, and hands back only the window controller, which leads to the rest.
class DesktopViewInterface final : public plat::InterfaceBuilder {
public:
    explicit DesktopViewInterface(const ViewContext& context) : context_(context) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        auto windowController = std::make_shared<plat::WindowController>();
        windowController->setWindow(ContentWindow::create(
            {0, 0, kWindowWidth, kWindowHeight}, plat::kWindowStyleTitled | plat::kWindowStyleFullSizeContentView));
        windowController->setContentViewController(std::make_shared<DesktopViewController>(context_));
        return {windowController};
    }

private:
    const ViewContext context_;
};

/// The controller's registration with the hub, which it removes when it
/// goes: the hub holds its listeners weakly but keeps their entries.
class HubListener final : public AppNotifyDelegate {
public:
    // Weak, since the controller owns this listener and a strong pointer back would keep both
    // alive for good.
    explicit HubListener(std::weak_ptr<DesktopViewController> owner) : owner_(std::move(owner)) {}
    void notifyConfig(const std::string& key, const plat::Value& value) override {
        // The owner hears of it on the main queue, after the writer's call.
        if (key != LyricSettingView::kSection || !value.isDictionary()) return;
        // The block runs later, so it carries its own copies of key and value, and it does nothing
        // if the controller has gone by then.
        ZQDispatch::main(ZQBlockObj::blockObj([owner = owner_, key, value] {
            if (const auto self = owner.lock()) self->notifyConfig(key, value);
        }));
    }

private:
    std::weak_ptr<DesktopViewController> owner_;
};

/// The display mode as stored or announced, as the number the views take.

}  // namespace

void DesktopViewController::registerClasses(const ViewContext& context) {
    // This lambda copies the context, while the one below keeps a reference to its windows, which
    // therefore have to outlive the registration.
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kName, [context] { return std::make_shared<DesktopViewInterface>(context); });
    // The registry takes the interface's window controller as a window of its own.
    plat::ClassRegistry<NativeControllerClass>::shared().registerClass(kClassName, [&windows = context.windows] {
        return std::make_shared<RegisteredControllerClass<DesktopViewController>>(windows, kName, FrameType::None);
    });
}

void DesktopViewController::resetFirstPlacement() { firstPlacementDone = false; }

DesktopViewController::DesktopViewController(const ViewContext& context)
    : context_(context), animations_(std::make_shared<DesktopLyricAnimations>()) {
    answerAction("closeClick:", [this](const plat::Object*) { closeClick(); });
    answerAction("openSetting:", [this](const plat::Object*) { openSetting(); });
}

DesktopViewController::~DesktopViewController() {
    if (hubListener_) context_.hub.removeNotifyWithDelegate(hubListener_);
}

std::weak_ptr<DesktopViewController> DesktopViewController::weakSelf() {
    // Works only while a shared pointer owns the controller, so not in the constructor or
    // destructor.
    return std::static_pointer_cast<DesktopViewController>(shared_from_this());
}

std::shared_ptr<DesktopView> DesktopViewController::desktopView() const {
    return std::dynamic_pointer_cast<DesktopView>(viewIfLoaded());
}

// ---- Loading ----

namespace {

/// The panel hangs from a point 12 left of the button's middle, 5 up from
/// its bottom, with its font row; the pointer's check is unhurried, and a
/// hide once queued happens.
LyricSettingPopover::Behaviour settingPopoverBehaviour() {
    return {.logModule = "DesktopView",
            .showsFontFamily = true,
            .activatesApplication = false,
            .closesWhenApplicationResignsActive = true,
            .anchor =
                [](const plat::View& button) {
                    return plat::Rect{12 - button.frame().maxY() * 0.5, 5, 0, 0};
                },
            .checkInterval = 0.2,
            .hideDelay = 0.2,
            .buttonMargin = {5, 5},
            .panelMargin = {3, 3},
            .pointerBackKeepsIt = false};
}

}  // namespace

void DesktopViewController::loadView() {
    const plat::Rect frame{0, 0, kWindowWidth, kWindowHeight};
    auto view = DesktopView::create(frame, shared_from_this());
    // For a window of 700 by 110 this is 684 wide and 78 high from (8, 4), so its top edge at 82
    // stays 4 under the buttons, which begin at 86.
    auto lyric = LyricView::create(
        {kLyricInset, kLyricInset / 2, frame.width() - 2 * kLyricInset, frame.height() - kButtonRow - kLyricInset / 2},
        context_);
    lyric->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    // Placed below its siblings, so the buttons that create() has already added are drawn over the
    // lyric.
    view->addSubview(lyric, plat::View::Ordering::Below, nullptr);
    lyricView_ = lyric;
    settingPopover_ = std::make_shared<LyricSettingPopover>(view->buttonOfSetting, settingPopoverBehaviour());
    // The view asks through a weak pointer, so a view that outlives the controller does not keep
    // the popover alive and simply finds none.
    view->hasSettingPopover = [popover = std::weak_ptr(settingPopover_)] {
        const auto held = popover.lock();
        return held && held->popoverController() != nullptr;
    };
    setView(view);
    // What loading the interface file does once its objects are wired.
    view->awakeFromNib();
}

void DesktopViewController::viewDidLoad() {
    setAutoCenter(false);
    // One row is assumed until the handler reports its count. The height of 0 makes the first
    // resize to a real height count as a change.
    currentLyricCount_ = 1;
    currentViewHeight_ = 0;
    setNotifyArrays({kStatusKey, "position", "size"});
    view()->setWantsLayer(true);
    observations_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
        kUserSettingLyricModeChangeNotification, [weak = weakSelf()](const plat::Notification& note) {
            const plat::Value& mode = note.userInfo["lyricType"];
            if (!mode.isNumber()) return;
            if (const auto self = weak.lock()) self->setLyricType(lyricDisplayModeOf(mode.toInt()));
        }));
    readSettings();
    // readSettings covers size and colour only; the family is read here and later follows
    // notifyConfig or setFontName.
    fontName_ = LyricSettingView::fontFamilyOfSelected(context_.hub);
    hubListener_ = std::make_shared<HubListener>(weakSelf());
    context_.hub.addNotifyWithDelegate(hubListener_);
}

void DesktopViewController::readSettings() {
    fontSize_ = desktop_lyric::fontSizeSetting(context_.hub.dataForSection(LyricSettingView::kSection, "fontSize"));
    fontColor_ = desktop_lyric::playedColor(LyricSettingView::hexColorOfSelected(context_.hub));
}

// Does not call the base class here; idleSetUp does that once the styles and the lyric handler are
// made. Until then the window already has its level, its transparency and the stored lock.
void DesktopViewController::loadControllerCompleted() {
    if (const auto host = window()) setUpWindow(*host);
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weak = weakSelf()] {
        if (const auto self = weak.lock()) self->idleSetUp();
    }));
    if (const auto view = desktopView())
        view->lockInit(plat::UserDefaults::standard().boolForKey(DesktopView::kLockKey));
}

void DesktopViewController::setUpWindow(plat::Window& host) {
    // Without window levels, the status level is the window manager's
    // keep-above and skip-taskbar hints.
    host.setLevel(plat::kStatusWindowLevel);
    auto& center = plat::NotificationCenter::defaultCenter();
    // Makes one handler per level. The window is looked up when the notification comes, so a
    // controller or window that has gone is skipped.
    const auto setLevel = [weak = weakSelf()](int level) {
        return [weak, level](const plat::Notification&) {
            const auto self = weak.lock();
            if (const auto shown = self ? self->window() : nullptr) shown->setLevel(level);
        };
    };
    // In full mode the lyric drops to the normal level, and it comes back up when that mode ends.
    observations_.push_back(center.addObserver(kEnterFullModeNotification, setLevel(plat::kNormalWindowLevel)));
    observations_.push_back(center.addObserver(kExitFullModeNotification, setLevel(plat::kStatusWindowLevel)));
    host.setTitlebarAppearsTransparent(true);
    host.setMovableByWindowBackground(true);
    host.setTitleVisibility(plat::TitleVisibility::Hidden);
    host.setStyleMask(host.styleMask() | plat::kWindowStyleFullSizeContentView);
    host.setBackgroundColor(plat::Color::clear());
    host.setOpaque(false);
    if (auto* content = dynamic_cast<ContentWindow*>(&host)) {
        // DesktopView makes the window main and key when the pointer enters, so the window must
        // accept both.
        content->setIsCanBecomeKeyWindow(true);
        content->setIsCanBecomeMainWindow(true);
        content->setShowStandButtonsType(0);
    }
}

void DesktopViewController::idleSetUp() {
    readSettings();
    _innerUpdateLyricInfo();
    // The callback reports the row count and sets loaded_; before that, setLyricType only stores
    // the type. The stored display mode is therefore applied at the end, when the handler exists.
    lyricHandler_ =
        std::make_unique<LyricViewLogicHandler>(context_.hub, lyricView_.lock(), kAllTypes, kMostRows, std::nullopt,
                                                std::static_pointer_cast<LyricViewOwner>(weakSelf().lock()),
                                                [weak = weakSelf()](bool /*hasLyric*/, std::uint64_t count) {
                                                    const auto self = weak.lock();
                                                    if (!self) return;
                                                    self->_innerLyricChange(count);
                                                    self->loaded_ = true;
                                                });
    CommonViewController::loadControllerCompleted();
    if (const auto host = window()) {
        if (!firstPlacementDone) placeFirstTime(*host);
        // Runs whether or not the window was just placed, so an origin it already had is corrected
        // as well.
        host->setFrameOrigin(placedOnScreen(host->frame()));
    }
    setLyricType(lyricDisplayModeOf(UserSetting::getLyricDisplayMode()));
}

void DesktopViewController::placeFirstTime(plat::Window& host) {
    for (const auto& other : plat::Application::shared().windows()) {
        // A window closed a moment ago may not be released yet; only one the
        // user sees places the lyric.
        if (other.get() == &host || !other->isVisible()) continue;
        // Set only when a window was found: with none visible, the next lyric window tries again.
        firstPlacementDone = true;
        const plat::Rect& above = other->frame();
        const plat::Size size = host.frame().size;
        // Centred under the other window. If that is 1000 wide at (100, 300) and the lyric is 700
        // by 110, the lyric goes to x 100 + 150 = 250 and y 300 - 110 = 190.
        const plat::Point hanging{above.minX() + (above.width() - size.width) * 0.5, above.minY() - size.height};
        // Without room below that window the screen's edge would push the
        // lyric up over its controls: it stands just above them instead.
        const bool room = !plat::Rect{placedOnScreen({hanging, size}), size}.intersects(above);
        // On a screen that starts at 0, another window with its bottom at 50 gives a hanging y of
        // -60. Moved onto the screen the lyric would overlap that window, so it goes to 50 + 80 =
        // 130.
        host.setFrameOrigin(room ? hanging : plat::Point{hanging.x, above.minY() + kMainControlsHeight});
        return;
    }
}

void DesktopViewController::viewDidAppear() {
    const auto superview = view()->superview();
    if (!superview) return;
    for (const auto& child : superview->subviews()) {
        // The title bar view is a sibling of the content, so it is reached through the superview
        // and told by its class name. Hiding it leaves the window's style as it is.
        if (child->className() == "NSTitlebarContainerView") child->setHidden(true);
    }
}

// ---- Showing ----

void DesktopViewController::showWithHandler(std::function<void()> handler) {
    registry().showViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()), "",
                                  ShowType::Child, std::move(handler));
}

void DesktopViewController::hideWithHandler(std::function<void()> handler) {
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                   std::move(handler));
}

void DesktopViewController::closeClick() {
    // Told to every listener, so the lyric buttons of the play controls and
    // the page go dark with the window.
    context_.hub.updateValue(plat::Dictionary{{kStatusKey, false}}, kName, HubValueKind::Settings, true);
    hideWithHandler(nullptr);
}

void DesktopViewController::openSetting() {
    // The popover is set to close when the application resigns active and not to activate it
    // itself, so the application is brought forward first.
    plat::Application::shared().activateIgnoringOtherApps(true);
    if (const auto host = window()) host->makeKeyWindow();
    if (settingPopover_) settingPopover_->open();
}

// ---- Lyric and style ----

void DesktopViewController::setLyricType(LyricDisplayMode type) {
    lyricType_ = type;
    if (!loaded_ || !lyricHandler_) return;
    // The type is the index, so it must convert to 0, 1 or 2: type 1 picks {0, 1} and type 2 picks
    // {0, 2}.
    static const std::vector<std::int64_t> orders[]{{0}, {0, 1}, {0, 2}};
    lyricHandler_->changeOrders(orders[static_cast<std::size_t>(type)]);
    if (const auto lyric = lyricView_.lock()) lyric->refreshLyric();
}

void DesktopViewController::setFontSize(std::int64_t size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    scheduleUpdate();
}

void DesktopViewController::setFontName(std::string name) {
    if (name == fontName_) return;
    fontName_ = std::move(name);
    scheduleUpdate();
}

void DesktopViewController::_innerLyricChange(std::uint64_t count) {
    currentLyricCount_ = static_cast<std::int64_t>(count);
    scheduleUpdate();
}

void DesktopViewController::windowDidResize(plat::Window& host) {
    CommonViewController::windowDidResize(host);
    const auto content = viewIfLoaded();
    if (!content || !content->window()) return;
    // Whole points only: going from 110.2 to 110.8, or changing just the width, queues nothing.
    const auto height = static_cast<std::int64_t>(std::floor(content->bounds().height()));
    if (height == currentViewHeight_) return;
    currentViewHeight_ = height;
    scheduleUpdate();
}

void DesktopViewController::scheduleUpdate() {
    // Several triggers close together make one update.
    if (updateQueued_) return;
    updateQueued_ = true;
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([weak = weakSelf()] {
        const auto self = weak.lock();
        if (!self) return;
        // Cleared before the work, so a change that arrives during it queues another update
        // instead of being lost.
        self->updateQueued_ = false;
        // Size and colour come from the hub again and replace the members; fontName_ stays as it
        // was.
        self->readSettings();
        self->_innerUpdateLyricInfo();
    }));
}

void DesktopViewController::notifyConfig(const std::string& key, const plat::Value& value) {
    if (key != LyricSettingView::kSection || !value.isDictionary()) return;
    // An absent key leaves its member alone, whereas one present with the wrong type resets it:
    // colour to the default, family to the system font, size to 16.
    if (const plat::Value& color = value["color"]; !color.isAbsent()) {
        fontColor_ = color.isString() ? desktop_lyric::playedColor(color.stringRef()) : std::nullopt;
    }
    if (const plat::Value& family = value["fontFamily"]; !family.isAbsent()) {
        fontName_ = family.isString() ? family.stringRef() : std::string();
    }
    if (const plat::Value& size = value["fontSize"]; !size.isAbsent()) fontSize_ = desktop_lyric::fontSizeSetting(size);
    // Applied straight away from the announced values; a queued update would read size and colour
    // from the hub instead.
    _innerUpdateLyricInfo();
}

void DesktopViewController::_innerUpdateLyricInfo() {
    const auto lyric = lyricView_.lock();
    if (!lyric) return;
    // Measured anew on the whole view, button row included; currentViewHeight_ serves
    // windowDidResize only to notice a change.
    const auto height = static_cast<std::int64_t>(std::floor(view()->bounds().height()));
    pointSize_ = desktop_lyric::pointSize(fontSize_, currentLyricCount_, height);
    auto layout = std::make_shared<OneLineLayerLayout>();
    layout->setLineLayoutType(LineAlignment::Centre);
    layout->setLineSpace(kLineSpace);
    layout->setDrawType(0);
    lyric->setLayerLayout(layout);
    lyric->setTransparentHitTest(true);
    lyric->setAnimationDelegate(animations_);
    const auto lists = desktop_lyric::styleLists(desktop_lyric::lyricFont(fontName_, double(pointSize_)),
                                                 fontColor_.value_or(desktop_lyric::kDefaultPlayedColor));
    lyric->setDrawStyles(lists.nodraw, "nodraw");
    lyric->setDrawStyles(lists.draw, "draw");
    // The names tie each list to its role, so they must be the two used just above.
    lyric->setStyleNames({"nodraw", "draw"});
}
