/*
 * Keeps a window's state and passes each change on to its views, its delegate, the notification
 * centre and the window system. `make` constructs the object and then calls `install`, which
 * builds the view tree and lists the window with the application. Geometry goes through
 * `setFrame`, whether it comes from a caller, the size limits, a saved frame, full screen or a
 * system report. With a window system present, full screen and dragging are handed to it and the
 * model follows its reports; without one, the window handles them itself.
 */
#include "platform/view/Window.h"

#include "platform/files/ApplicationHome.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/PropertyListFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/graphics/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/value/PropertyList.h"
#include "platform/view/Application.h"
#include "platform/view/Pointer.h"
#include "platform/view/Screen.h"
#include "platform/view/ViewController.h"
#include "platform/view/ViewRenderer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace plat {

namespace {

constexpr Size kButtonSize{14, 16};
constexpr double kButtonX[] = {7, 27, 47};

// Only a titled window without full-size content gives up height to the bar. With full-size
// content the frame equals the content, and the title-bar view lies over the content's top.
bool hasTitleBar(unsigned style) { return (style & kWindowStyleTitled) && !(style & kWindowStyleFullSizeContentView); }

// `std::clamp` needs its low bound not to exceed its high one, so the maximum is raised to the
// minimum where they conflict. With minimum 300 and maximum 200, a width of 250 becomes 300: the
// minimum wins.
Size clampSize(Size size, const Size& min, const Size& max) {
    size.width = std::clamp(size.width, min.width, std::max(min.width, max.width));
    size.height = std::clamp(size.height, min.height, std::max(min.height, max.height));
    return size;
}

std::filesystem::path framesFile() { return applicationHome() / "WindowFrames.plist"; }

// The saved frames; a file that cannot be read back is set aside first, so
// the next save does not write over the user's bytes.
Dictionary readSavedFrames() {
    // No data counts as no saved frames and sets nothing aside; only bytes that were read but do
    // not form a dictionary are set aside.
    const auto data = readWholeFile(framesFile());
    if (!data) return {};
    const auto stored = plist::parse(*data);
    if (stored && stored->isDictionary()) return stored->dictionary();
    const std::string why = stored ? "its top level is not a dictionary" : "not a property list";
    std::fprintf(stderr, "window frames: %s\n", keepUnreadableFile(framesFile(), why).c_str());
    return {};
}

}  // namespace

// The origin is the lower-left corner and stays put, so the bar is added on top: titled content of
// 400 × 300 gives a frame of 400 × 328.
Rect Window::frameRectForContentRect(const Rect& content, unsigned style) {
    return hasTitleBar(style) ? Rect{content.origin, {content.width(), content.height() + kTitleBarHeight}} : content;
}

Rect Window::contentRectForFrameRect(const Rect& frame, unsigned style) {
    return hasTitleBar(style) ? Rect{frame.origin, {frame.width(), frame.height() - kTitleBarHeight}} : frame;
}

// Only the frame and style are set here. The views wait for `install`, because `shared_from_this`
// works only once a shared_ptr owns the window.
Window::Window(const Rect& contentRect, unsigned styleMask)
    : frame_(frameRectForContentRect(contentRect, styleMask)), styleMask_(styleMask) {}

Window::~Window() = default;

namespace {

/// Displays the visible windows whenever the main loop is about to wait.
void installDisplayCycle() {
    // The static initialiser runs once per process, so the first window registers the observer and
    // later ones find it in place.
    static const bool installed = [] {
        const auto observer =
            std::make_shared<RunLoopObserver>(kRunLoopBeforeWaiting, true, 0, [](RunLoopObserver&, RunLoopActivity) {
                Application::shared().forEachOrderedWindow([](Window& window) { window.displayIfNeeded(); });
            });
        RunLoop::main().addObserver(observer, RunLoopMode::Default);
        // Registered in the tracking mode as well, so windows keep being displayed while the loop
        // runs in that mode.
        RunLoop::main().addObserver(observer, RunLoopMode::EventTracking);
        return true;
    }();
    (void)installed;
}

}  // namespace

// The order matters: the subviews exist before `layoutFrameView` places them, the tree is complete
// before it is given its window, and the subclass hook runs last so it can rely on all of this.
void Window::install() {
    installDisplayCycle();
    const auto self = shared_from_this();
    frameView_ = std::make_shared<View>(Rect{{0, 0}, frame_.size});
    contentView_ = std::make_shared<View>();
    contentView_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
    frameView_->addSubview(contentView_);
    if (styleMask_ & kWindowStyleTitled) {
        titlebar_ = std::make_shared<TitlebarContainerView>();
        titlebar_->setAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
        for (int i = 0; i < 3; ++i) {
            // Centres each button vertically: (28 − 16) / 2 = 6 below and above. Buttons 14 wide
            // at 7, 27 and 47 leave gaps of 6.
            buttons_[i] =
                std::make_shared<View>(Rect{{kButtonX[i], (kTitleBarHeight - kButtonSize.height) / 2}, kButtonSize});
            titlebar_->addSubview(buttons_[i]);
        }
        frameView_->addSubview(titlebar_);
    }
    layoutFrameView();
    frameView_->setWindow(self);
    Application::shared().addWindow(self);
    windowDidInstall();
}

// Splits the frame between content and bar, with y pointing up. A titled frame 328 high gives
// content from 0 to 300 and the bar from 300 to 328; with full-size content the content takes all
// 328 and the bar overlaps it.
void Window::layoutFrameView() {
    frameView_->setFrame({{0, 0}, frame_.size});
    const Rect content = contentRectForFrameRect(frame_, styleMask_);
    contentView_->setFrame({{0, 0}, content.size});
    if (titlebar_) titlebar_->setFrame({0, frame_.height() - kTitleBarHeight, frame_.width(), kTitleBarHeight});
}

// Clamps the size, stores the frame, and only then lays out, moves the children, announces the
// change, tells the window system and saves. The steps after the store read `frame_`, so it must
// already hold the new value.
void Window::setFrame(const Rect& requested) {
    const Rect frame{requested.origin, clampSize(requested.size, minSize_, maxSize_)};
    // Compared after clamping, so a request that the limits turn back into the current frame
    // causes no layout, notification or save.
    if (frame == frame_) return;
    const Rect old = frame_;
    frame_ = frame;
    if (old.size != frame.size) layoutFrameView();
    const Point delta = frame.origin - old.origin;
    if (delta != Point{}) {
        // Children move by the same offset, not to the same place: a parent going from (100, 100)
        // to (130, 90) shifts each child by (30, −10). Each child's own `setFrame` carries its
        // children along in turn.
        for (const auto& child : childWindows()) child->setFrameOrigin(child->frame().origin + delta);
        post(kWindowDidMoveNotification, &WindowDelegate::windowDidMove);
    }
    if (old.size != frame.size) post(kWindowDidResizeNotification, &WindowDelegate::windowDidResize);
    tellWindowSystem(WindowChange::Frame);
    // A drag moves the window on every pointer event; it is saved once, on release.
    if (!draggingWindow_) saveFrame();
}

// The size excludes the title bar, which is added back for the frame. The lower-left corner stays,
// so a taller window grows upwards.
void Window::setContentSize(const Size& size) {
    setFrame({frame_.origin, frameRectForContentRect({{0, 0}, size}, styleMask_).size});
}

void Window::setMinSize(const Size& size) {
    minSize_ = size;
    applyLimits();
}

void Window::setMaxSize(const Size& size) {
    maxSize_ = size;
    applyLimits();
}

// Passing the current frame back through `setFrame` clamps it to the new limits; a frame that
// already fits returns there without effect.
void Window::applyLimits() {
    // A full-screen frame is the window system's: clamped, it would send the
    // window to the screen's corner just as the system gives back the frame
    // from before full screen. That frame, when reported, meets the limits.
    if (!(isFullScreen() && WindowSystem::current())) setFrame(frame_);
    tellWindowSystem(WindowChange::Look);
}

// In a visible area of 1440 × 900 at the origin, a 400 × 300 window lands at (520, 300).
void Window::center() {
    const Rect visible = screen()->visibleFrame();
    setFrameOrigin({visible.minX() + (visible.width() - frame_.width()) * 0.5,
                    visible.minY() + (visible.height() - frame_.height()) * 0.5});
}

std::shared_ptr<Screen> Window::screen() const { return Screen::screenFor(frame_); }

double Window::backingScaleFactor() const { return screen()->backingScaleFactor(); }

Point Window::mouseLocationOutsideOfEventStream() const { return convertPointFromScreen(pointerLocation()); }

// The frame keeps its size; the content view gains or loses the bar's height when the style
// changes whether the bar takes space, so the views are laid out again.
void Window::setStyleMask(unsigned mask) {
    styleMask_ = mask;
    layoutFrameView();
    tellWindowSystem(WindowChange::Look);
}

void Window::setTitle(std::string title) {
    title_ = std::move(title);
    tellWindowSystem(WindowChange::Look);
}

void Window::setTitlebarAppearsTransparent(bool on) {
    titlebarTransparent_ = on;
    tellWindowSystem(WindowChange::Look);
}

void Window::setOpaque(bool on) {
    opaque_ = on;
    tellWindowSystem(WindowChange::Look);
}

void Window::setAlphaValue(double alpha) {
    alpha_ = alpha;
    tellWindowSystem(WindowChange::Look);
}

void Window::setIgnoresMouseEvents(bool on) {
    ignoresMouseEvents_ = on;
    tellWindowSystem(WindowChange::Look);
}

void Window::setMouseEventRegion(std::optional<Rect> region) {
    mouseEventRegion_ = region;
    tellWindowSystem(WindowChange::Look);
}

bool Window::takesMouseEventAt(const Point& inWindow) const {
    if (!ignoresMouseEvents_) return true;
    return mouseEventRegion_ && mouseEventRegion_->contains(inWindow);
}

// Every change meant for the window system passes here, so this one check is enough to keep a
// report from being sent back to its source.
void Window::tellWindowSystem(WindowChange change) {
    if (applyingSystemReport_) return;
    if (auto* system = WindowSystem::current()) system->windowDidChange(*this, change);
}

// Only the echo is held back: children still move, and notifications and saving still happen. The
// flag belongs to this window, so children moved along do tell the system about their own frames.
void Window::systemDidChangeFrame(const Rect& frame) {
    applyingSystemReport_ = true;
    setFrame(frame);
    applyingSystemReport_ = false;
}

// Unlike `orderOut`, this picks no successor. The key window is cleared before posting, so
// listeners already see this window as not key.
void Window::resignKeyWindow() {
    auto& app = Application::shared();
    if (app.keyWindow().get() != this) return;
    app.setKeyWindow(nullptr);
    post(kWindowDidResignKeyNotification, &WindowDelegate::windowDidResignKey);
}

void Window::addTitlebarAccessoryView(std::shared_ptr<View> view) {
    if (view) accessoryViews_.push_back(std::move(view));
}

// The enum's order, Close, Miniaturize, Zoom, is the order in which `install` fills the array.
std::shared_ptr<View> Window::standardWindowButton(WindowButton button) const {
    return buttons_[static_cast<int>(button)];
}

void Window::setLevel(int level) {
    level_ = level;
    if (visible_) Application::shared().orderWindowFront(*this);
    tellWindowSystem(WindowChange::Look);
}

// nullptr and the current view are ignored, so an installed window is never left without a content
// view. The new view's autoresizing mask is overwritten.
void Window::setContentView(std::shared_ptr<View> view) {
    if (!view || view == contentView_) return;
    contentView_->removeFromSuperview();
    contentView_ = std::move(view);
    contentView_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
    // Inserted below the title bar, because a view placed above it would cover the buttons when
    // the content is full size.
    frameView_->addSubview(contentView_, View::Ordering::Below, titlebar_.get());
    contentView_->setFrame({{0, 0}, contentRectForFrameRect(frame_, styleMask_).size});
}

// Asking for the controller's view loads it if needed. Passing nullptr drops the controller but
// leaves its view in place as the content view.
void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
    contentViewController_ = std::move(controller);
    if (contentViewController_) setContentView(contentViewController_->view());
}

void Window::layoutIfNeeded() {
    // The display cycle runs this on every pass of the main loop: the
    // controller hears only of passes that laid something out.
    if (frameView_->layoutSubtreeIfNeeded() && contentViewController_) contentViewController_->viewDidLayout();
}

// The old responder must resign before the new one is asked. If the old one refuses, nothing
// changes; if the new one refuses, the old one has already resigned, so the window itself takes
// the role.
bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
    const auto current = firstResponder();
    // Choosing the current responder again succeeds without a resign and become round. nullptr is
    // let through, so that the window can take over even when no responder is left.
    if (current == responder && responder) return true;
    if (current && !current->resignFirstResponder()) return false;
    if (responder && (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder())) {
        firstResponder_ = shared_from_this();
        return false;
    }
    firstResponder_ = responder ? responder : shared_from_this();
    return true;
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }
bool Window::isMainWindow() const { return Application::shared().mainWindow().get() == this; }

// The application's record changes before anything is posted, so both notifications find the new
// key window in place; the old window's resign comes before this one's become.
void Window::makeKeyWindow() {
    auto& app = Application::shared();
    const auto old = app.keyWindow();
    if (!canBecomeKeyWindow() || old.get() == this) return;
    app.setKeyWindow(shared_from_this());
    if (old) old->post(kWindowDidResignKeyNotification, &WindowDelegate::windowDidResignKey);
    post(kWindowDidBecomeKeyNotification, &WindowDelegate::windowDidBecomeKey);
}

void Window::makeMainWindow() {
    auto& app = Application::shared();
    const auto old = app.mainWindow();
    if (!canBecomeMainWindow() || old.get() == this) return;
    app.setMainWindow(shared_from_this());
    if (old) old->post(kWindowDidResignMainNotification, &WindowDelegate::windowDidResignMain);
    post(kWindowDidBecomeMainNotification, &WindowDelegate::windowDidBecomeMain);
}

void Window::makeKeyAndOrderFront() {
    orderFront();
    makeKeyWindow();
    makeMainWindow();
}

// `appearing` is read before `visible_` changes, so bringing an already visible window forward
// does not repeat the appear calls. Clearing `miniaturized_` here is what lets `deminiaturize`
// simply order the window front.
void Window::orderFront() {
    const bool appearing = !visible_ && contentViewController_;
    if (appearing) contentViewController_->viewWillAppear();
    visible_ = true;
    miniaturized_ = false;
    Application::shared().orderWindowFront(*this);
    tellWindowSystem(WindowChange::OrderedIn);
    // Visible children are brought forward after their parent; hidden ones stay hidden.
    for (const auto& child : childWindows()) {
        if (child->isVisible()) child->orderFront();
    }
    if (appearing) contentViewController_->viewDidAppear();
}

void Window::orderBack() {
    visible_ = true;
    Application::shared().orderWindowBack(*this);
    tellWindowSystem(WindowChange::OrderedIn);
}

void Window::orderOut() {
    auto& app = Application::shared();
    const bool disappearing = visible_ && contentViewController_;
    if (disappearing) contentViewController_->viewWillDisappear();
    visible_ = false;
    app.orderWindowOut(*this);
    tellWindowSystem(WindowChange::OrderedOut);
    // Both roles are noted before either is given up, because the loop below needs to know which
    // ones this window held.
    const bool wasKey = isKeyWindow();
    const bool wasMain = isMainWindow();
    if (wasKey) {
        app.setKeyWindow(nullptr);
        post(kWindowDidResignKeyNotification, &WindowDelegate::windowDidResignKey);
    }
    if (wasMain) {
        app.setMainWindow(nullptr);
        post(kWindowDidResignMainNotification, &WindowDelegate::windowDidResignMain);
    }
    // The first window in order that can take a role gets it, and a role already filled, perhaps
    // by a listener just notified, is left alone. Key and main may go to different windows: by
    // default a titled child window can become key but not main.
    for (const auto& next : app.orderedWindows()) {
        if (wasKey && !app.keyWindow() && next->canBecomeKeyWindow()) next->makeKeyWindow();
        if (wasMain && !app.mainWindow() && next->canBecomeMainWindow()) next->makeMainWindow();
    }
    if (disappearing) contentViewController_->viewDidDisappear();
}

// The flag is set after `orderOut`, so by the time the miniaturize notification goes out the
// window is hidden and has given up key and main.
void Window::miniaturize() {
    if (miniaturized_) return;
    orderOut();
    miniaturized_ = true;
    tellWindowSystem(WindowChange::Miniaturized);
    post(kWindowDidMiniaturizeNotification, &WindowDelegate::windowDidMiniaturize);
}

void Window::deminiaturize() {
    if (miniaturized_) makeKeyAndOrderFront();
}

void Window::close() {
    // The delegate may let go of its last reference while it hears of the close.
    const auto keepAlive = shared_from_this();
    post(kWindowWillCloseNotification, &WindowDelegate::windowWillClose);
    // Children are hidden, not closed, so their delegates hear no will-close.
    for (const auto& child : childWindows()) child->orderOut();
    orderOut();
    if (const auto parent = parentWindow()) parent->removeChildWindow(*this);
}

// Only this path asks the delegate; calling `close` directly skips the question. Without a
// delegate the window closes.
void Window::performClose() {
    if (const auto d = delegate(); d && !d->windowShouldClose(*this)) return;
    close();
}

// WindowDelegate and Responder are unrelated types, so the cast gives nullptr for a delegate that
// is not also a responder, and the chain ends here.
std::shared_ptr<Responder> Window::nextResponder() const {
    auto responder = std::dynamic_pointer_cast<Responder>(delegate());
    // The content controller heard the event already, on its way from its
    // view; passing it on again would go round that chain for ever.
    if (responder && responder == std::dynamic_pointer_cast<Responder>(contentViewController_)) return nullptr;
    return responder;
}

void Window::addChildWindow(const std::shared_ptr<Window>& child) {
    if (!child || child.get() == this) return;
    // Leaving the old parent first keeps a child in one list only. Adding it again to the same
    // parent moves it to the end instead of listing it twice.
    if (const auto old = child->parentWindow()) old->removeChildWindow(*child);
    children_.push_back(child);
    child->parent_ = weak_from_this();
    child->tellWindowSystem(WindowChange::Look);
    // A visible parent shows the child too, even if it was hidden before.
    if (visible_) child->orderFront();
}

void Window::removeChildWindow(Window& child) {
    // Entries for windows that no longer exist are swept out in the same pass.
    std::erase_if(children_, [&](const std::weak_ptr<Window>& w) {
        const auto c = w.lock();
        return !c || c.get() == &child;
    });
    child.parent_.reset();
}

// Returns a fresh list of owning pointers, so callers can loop over it while callbacks add, remove
// or release children.
std::vector<std::shared_ptr<Window>> Window::childWindows() const {
    std::vector<std::shared_ptr<Window>> result;
    for (const auto& w : children_) {
        if (auto child = w.lock()) result.push_back(std::move(child));
    }
    return result;
}

void Window::setFrameAutosaveName(std::string name) {
    autosaveName_ = std::move(name);
    if (autosaveName_.empty()) return;
    // The name is taken away during the restore, since `setFrame` would otherwise save under it
    // straight away. An empty name has already returned above, which turns autosave off.
    const std::string keep = std::exchange(autosaveName_, {});
    setFrameUsingName(keep);
    autosaveName_ = keep;
}

void Window::saveFrame() const {
    if (!autosaveName_.empty()) saveFrameUsingName(autosaveName_);
}

void Window::saveFrameUsingName(const std::string& name) const {
    if (name.empty()) return;
    // The whole store is read, one entry replaced and everything written back, so frames saved
    // under other names survive.
    Dictionary frames = readSavedFrames();
    frames.set(
        name, Value(Dictionary{
                  {"x", frame_.minX()}, {"y", frame_.minY()}, {"width", frame_.width()}, {"height", frame_.height()}}));
    std::error_code ignored;
    std::filesystem::create_directories(framesFile().parent_path(), ignored);
    plist::writeFile(framesFile(), Value(std::move(frames)));
}

bool Window::setFrameUsingName(const std::string& name) {
    if (name.empty()) return false;
    const Value saved(readSavedFrames());
    // `f` refers into `saved`, which must therefore stay alive until the frame has been read.
    const Value& f = saved[name];
    if (!f.isDictionary()) return false;
    // A missing width or height falls back to the current one, and the result still meets the size
    // limits in `setFrame`.
    setFrame({f["x"].toDouble(), f["y"].toDouble(), f["width"].toDouble(frame_.width()),
              f["height"].toDouble(frame_.height())});
    return true;
}

bool Window::allowsFullScreen() const {
    return (styleMask_ & kWindowStyleResizable) || (collectionBehavior_ & kWindowCollectionBehaviorFullScreenPrimary);
}

void Window::toggleFullScreen() {
    if (!allowsFullScreen()) return;
    if (auto* system = WindowSystem::current()) {
        // The window system decides; the model follows its report.
        const bool enter = !isFullScreen();
        if (enter) post(kWindowWillEnterFullScreenNotification, &WindowDelegate::windowWillEnterFullScreen);
        else post(kWindowWillExitFullScreenNotification, &WindowDelegate::windowWillExitFullScreen);
        // Tells `systemDidChangeFullScreen` that the will notification is already out, so it is
        // not posted twice.
        fullScreenAsked_ = true;
        system->requestFullScreen(*this, enter);
        return;
    }
    // The did notifications run on a later turn of the loop; a weak pointer neither keeps the
    // window alive until then nor touches it once it is gone.
    const std::weak_ptr<Window> weak = weak_from_this();
    if (!isFullScreen()) {
        post(kWindowWillEnterFullScreenNotification, &WindowDelegate::windowWillEnterFullScreen);
        frameBeforeFullScreen_ = frame_;
        const Rect screenFrame = screen()->frame();
        // On a 1920 × 1080 screen with a maximum of 1200 × 2000 this gives 1200 × 1080, centred at
        // x = 960 − 600 = 360 and y = 0.
        const Size size{std::min(screenFrame.width(), maxSize_.width), std::min(screenFrame.height(), maxSize_.height)};
        // Set before the frame changes, so listeners to the move and resize already see
        // `isFullScreen`.
        styleMask_ |= kWindowStyleFullScreen;
        setFrame({{screenFrame.midX() - size.width / 2, screenFrame.midY() - size.height / 2}, size});
        RunLoop::main().perform([weak] {
            if (const auto w = weak.lock())
                w->post(kWindowDidEnterFullScreenNotification, &WindowDelegate::windowDidEnterFullScreen);
        });
        return;
    }
    post(kWindowWillExitFullScreenNotification, &WindowDelegate::windowWillExitFullScreen);
    styleMask_ &= ~kWindowStyleFullScreen;
    // Taking the value out leaves the optional empty, so a stored frame is used for one exit only.
    // It passes the limits as they stand after the will-exit call.
    if (frameBeforeFullScreen_) setFrame(*std::exchange(frameBeforeFullScreen_, std::nullopt));
    RunLoop::main().perform([weak] {
        if (const auto w = weak.lock())
            w->post(kWindowDidExitFullScreenNotification, &WindowDelegate::windowDidExitFullScreen);
    });
}

// Changes the style bit and posts, but leaves the frame alone: that arrives separately through
// `systemDidChangeFrame`. A report of the state already held is ignored.
void Window::systemDidChangeFullScreen(bool fullScreen) {
    if (fullScreen == isFullScreen()) return;
    // A change the window system started on its own (a key of the window
    // manager) is announced as one the program asked for, so the delegate
    // lifts or restores its limits before the change is done.
    if (!std::exchange(fullScreenAsked_, false)) {
        if (fullScreen) post(kWindowWillEnterFullScreenNotification, &WindowDelegate::windowWillEnterFullScreen);
        else post(kWindowWillExitFullScreenNotification, &WindowDelegate::windowWillExitFullScreen);
    }
    if (fullScreen) {
        styleMask_ |= kWindowStyleFullScreen;
        post(kWindowDidEnterFullScreenNotification, &WindowDelegate::windowDidEnterFullScreen);
    } else {
        styleMask_ &= ~kWindowStyleFullScreen;
        post(kWindowDidExitFullScreenNotification, &WindowDelegate::windowDidExitFullScreen);
    }
}

// The delegate hears first, then the notification centre. `shared_from_this` requires an owned
// window, so this cannot be called from a constructor or destructor.
void Window::post(const char* name, void (WindowDelegate::*call)(Window&)) {
    if (const auto d = delegate()) ((*d).*call)(*this);
    NotificationCenter::defaultCenter().post(name, Value(ObjectRef(shared_from_this())));
}

void Window::performWindowDrag(const Event& press) {
    if (press.type != EventType::LeftMouseDown) return;
    if (auto* system = WindowSystem::current()) {
        system->beginWindowDrag(*this, press);
        return;
    }
    draggingWindow_ = true;
    // Kept in screen coordinates because window coordinates shift as the window moves; the origin
    // saved beside it is the one the press was made against.
    dragStartInScreen_ = convertPointToScreen(press.locationInWindow);
    dragStartOrigin_ = frame_.origin;
}

// Layout goes first because it can change the frames that display then works with.
void Window::displayIfNeeded() {
    layoutIfNeeded();
    frameView_->displayIfNeeded();
}

Image Window::render(double scale) {
    displayIfNeeded();
    Image image(frame_.size, scale);
    cairo_t* cr = cairo_create(image.surface());
    cairo_scale(cr, scale, scale);
    // Turns the bitmap's downward y into the window's upward y. For a height of 328 at scale 2, y
    // = 328 falls on pixel row 0 and y = 0 on row 656.
    cairo_translate(cr, 0, frame_.height());
    cairo_scale(cr, 1, -1);
    const bool fades = alpha_ < 1;
    // Background and views are drawn into one group and faded together, so overlapping views do
    // not show through each other.
    if (fades) cairo_push_group(cr);
    // An opaque window paints its background at full strength whatever the colour's alpha: 0.5 is
    // painted as 1. A window that is not opaque uses the alpha as it is and skips the paint at 0.
    if (opaque_ || backgroundColor_.alpha > 0) {
        cairo_set_source_rgba(cr, backgroundColor_.red, backgroundColor_.green, backgroundColor_.blue,
                              opaque_ ? 1 : backgroundColor_.alpha);
        cairo_paint(cr);
    }
    renderViewInSuperview(cr, *frameView_);
    if (fades) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha_);
    }
    cairo_destroy(cr);
    return image;
}

}  // namespace plat
