#pragma once

#include "platform/graphics/Color.h"
#include "platform/view/Responder.h"
#include "platform/view/View.h"
#include "platform/view/WindowSystem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class Image;
class Screen;
class ViewController;
class Window;

/// Style bits, with the numbers callers compare against.
enum WindowStyleMask : unsigned {
    kWindowStyleBorderless = 0,
    kWindowStyleTitled = 1,
    kWindowStyleClosable = 2,
    kWindowStyleMiniaturizable = 4,
    kWindowStyleResizable = 8,
    kWindowStyleFullScreen = 1u << 14,
    kWindowStyleFullSizeContentView = 1u << 15,
};

/// Levels: higher levels stay above lower ones.
enum WindowLevel : int { kNormalWindowLevel = 0, kFloatingWindowLevel = 3, kStatusWindowLevel = 25 };

/// The collection-behaviour bit that allows full screen without resizing.
inline constexpr unsigned kWindowCollectionBehaviorFullScreenPrimary = 128;

enum class TitleVisibility { Visible = 0, Hidden = 1 };
enum class WindowButton { Close, Miniaturize, Zoom };

/// Names posted on the default notification centre, the window as object.
inline constexpr const char* kWindowDidBecomeKeyNotification = "WindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "WindowDidResignKeyNotification";
inline constexpr const char* kWindowDidBecomeMainNotification = "WindowDidBecomeMainNotification";
inline constexpr const char* kWindowDidResignMainNotification = "WindowDidResignMainNotification";
inline constexpr const char* kWindowDidMoveNotification = "WindowDidMoveNotification";
inline constexpr const char* kWindowDidResizeNotification = "WindowDidResizeNotification";
inline constexpr const char* kWindowWillCloseNotification = "WindowWillCloseNotification";
inline constexpr const char* kWindowDidMiniaturizeNotification = "WindowDidMiniaturizeNotification";
inline constexpr const char* kWindowWillEnterFullScreenNotification = "WindowWillEnterFullScreenNotification";
inline constexpr const char* kWindowDidEnterFullScreenNotification = "WindowDidEnterFullScreenNotification";
inline constexpr const char* kWindowWillExitFullScreenNotification = "WindowWillExitFullScreenNotification";
inline constexpr const char* kWindowDidExitFullScreenNotification = "WindowDidExitFullScreenNotification";

/// What a window tells its delegate (held weakly). A delegate that is also
/// a responder ends the window's responder chain, unless it is the content
/// controller, which its view's events reach before the window.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window& /*window*/) { return true; }
    virtual void windowWillClose(Window& /*window*/) {}
    virtual void windowDidBecomeKey(Window& /*window*/) {}
    virtual void windowDidResignKey(Window& /*window*/) {}
    virtual void windowDidBecomeMain(Window& /*window*/) {}
    virtual void windowDidResignMain(Window& /*window*/) {}
    virtual void windowDidMove(Window& /*window*/) {}
    virtual void windowDidResize(Window& /*window*/) {}
    virtual void windowDidMiniaturize(Window& /*window*/) {}
    virtual void windowWillEnterFullScreen(Window& /*window*/) {}
    virtual void windowDidEnterFullScreen(Window& /*window*/) {}
    virtual void windowWillExitFullScreen(Window& /*window*/) {}
    virtual void windowDidExitFullScreen(Window& /*window*/) {}
};

/// The title-bar strip of a titled window, holding its three buttons.
class TitlebarContainerView : public View {
public:
    using View::View;
    std::string className() const override { return "NSTitlebarContainerView"; }
};

/// A top-level window. Its frame is in screen space; its frame view fills
/// it and holds the content view and, for titled windows, the title-bar
/// container. Create with `Window::create`; the application lists it.
///
/// Thread contract: main thread only.
class Window : public Responder, public std::enable_shared_from_this<Window> {
public:
    static constexpr double kTitleBarHeight = 28;

    static std::shared_ptr<Window> create(const Rect& contentRect, unsigned styleMask) {
        return make<Window>(contentRect, styleMask);
    }
    /// Makes a window of a subclass (whose constructor is public).
    template <class W, class... Args>
    static std::shared_ptr<W> make(Args&&... args) {
        std::shared_ptr<W> window(new W(std::forward<Args>(args)...));
        window->install();
        return window;
    }
    ~Window() override;

    /// The title-bar height of a titled window without full-size content.
    static double defaultTitleBarHeight() { return kTitleBarHeight; }
    static Rect frameRectForContentRect(const Rect& content, unsigned styleMask);
    static Rect contentRectForFrameRect(const Rect& frame, unsigned styleMask);

    // ---- Geometry ----
    const Rect& frame() const { return frame_; }
    /// Kept within the minimum and maximum size; child windows move along.
    virtual void setFrame(const Rect& frame);
    void setFrameOrigin(const Point& origin) { setFrame({origin, frame_.size}); }
    void setContentSize(const Size& size);
    Rect contentRect() const { return contentRectForFrameRect(frame_, styleMask_); }
    /// The frame keeps within the new limits at once; a full-screen frame
    /// the window system holds meets them at its next report.
    const Size& minSize() const { return minSize_; }
    void setMinSize(const Size& size);
    const Size& maxSize() const { return maxSize_; }
    void setMaxSize(const Size& size);
    /// Origin at the visible-frame origin + (visible size − size) × 0.5.
    void center();
    Point convertPointToScreen(const Point& p) const { return p + frame_.origin; }
    Point convertPointFromScreen(const Point& p) const { return p - frame_.origin; }
    std::shared_ptr<Screen> screen() const;
    double backingScaleFactor() const;
    /// The pointer in window coordinates.
    Point mouseLocationOutsideOfEventStream() const;

    // ---- Style and title bar ----
    unsigned styleMask() const { return styleMask_; }
    void setStyleMask(unsigned mask);
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    TitleVisibility titleVisibility() const { return titleVisibility_; }
    void setTitleVisibility(TitleVisibility v) { titleVisibility_ = v; }
    bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
    void setTitlebarAppearsTransparent(bool on);
    const std::vector<std::shared_ptr<View>>& titlebarAccessoryViews() const { return accessoryViews_; }
    void addTitlebarAccessoryView(std::shared_ptr<View> view);
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovableByWindowBackground(bool on) { movableByBackground_ = on; }
    /// Close, minimise and zoom of a titled window; nullptr otherwise.
    std::shared_ptr<View> standardWindowButton(WindowButton button) const;
    const std::shared_ptr<View>& titlebarContainer() const { return titlebar_; }

    // ---- Look ----
    const Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color) { backgroundColor_ = color; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool on);
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);
    int level() const { return level_; }
    void setLevel(int level);
    unsigned collectionBehavior() const { return collectionBehavior_; }
    void setCollectionBehavior(unsigned behavior) { collectionBehavior_ = behavior; }
    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool on);
    /// Where a window that ignores mouse events still takes them, in window
    /// coordinates; none lets every event through.
    const std::optional<Rect>& mouseEventRegion() const { return mouseEventRegion_; }
    void setMouseEventRegion(std::optional<Rect> region);
    /// Whether a mouse event at this point is the window's rather than
    /// passed to what lies beneath.
    bool takesMouseEventAt(const Point& inWindow) const;
    bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
    void setAcceptsMouseMovedEvents(bool on) { acceptsMouseMoved_ = on; }

    // ---- Views ----
    const std::shared_ptr<View>& frameView() const { return frameView_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<View> view);
    /// Its view becomes the content view; it hears of appearing,
    /// disappearing and layout.
    const std::shared_ptr<ViewController>& contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<ViewController> controller);
    /// Lays out the views marked for it and, when any was laid out, tells
    /// the content controller.
    void layoutIfNeeded();
    std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
    /// nullptr makes the window its own first responder. False when the
    /// current one will not resign or the new one will not accept or become.
    bool makeFirstResponder(const std::shared_ptr<Responder>& responder);

    // ---- State and ordering ----
    bool isVisible() const { return visible_; }
    bool isKeyWindow() const;
    bool isMainWindow() const;
    /// Titled windows can; borderless ones cannot unless a subclass says so.
    virtual bool canBecomeKeyWindow() const { return (styleMask_ & kWindowStyleTitled) != 0; }
    virtual bool canBecomeMainWindow() const { return (styleMask_ & kWindowStyleTitled) != 0 && !parent_.lock(); }
    void makeKeyWindow();
    void makeMainWindow();
    void makeKeyAndOrderFront();
    virtual void orderFront();
    void orderBack();
    /// Hides the window; key and main pass to the next window that can take them.
    void orderOut();
    bool isMiniaturized() const { return miniaturized_; }
    void miniaturize();
    void deminiaturize();
    void close();
    /// Asks the delegate, then closes.
    void performClose();

    std::shared_ptr<WindowDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<WindowDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<Responder> nextResponder() const override;

    // ---- Child windows ----
    void addChildWindow(const std::shared_ptr<Window>& child);
    void removeChildWindow(Window& child);
    std::shared_ptr<Window> parentWindow() const { return parent_.lock(); }
    std::vector<std::shared_ptr<Window>> childWindows() const;

    // ---- Frame autosave ----
    /// Restores a frame saved under `name`, then saves every change there.
    void setFrameAutosaveName(std::string name);
    const std::string& frameAutosaveName() const { return autosaveName_; }
    /// Stores the frame under `name` in the application's frame store.
    void saveFrameUsingName(const std::string& name) const;
    /// Takes the frame stored under `name`; false when none is stored.
    bool setFrameUsingName(const std::string& name);

    // ---- Full screen ----
    bool isFullScreen() const { return (styleMask_ & kWindowStyleFullScreen) != 0; }
    /// Whether `toggleFullScreen` may take it to full screen: resizable, or
    /// the primary window of a full-screen space.
    bool allowsFullScreen() const;
    /// Enters (screen frame within the maximum size, centred) or leaves
    /// (the earlier frame); did-enter and did-exit come at the next turn
    /// of the main loop. Ignored when the window may not go full screen.
    void toggleFullScreen();

    // ---- Events ----
    /// Delivers an event in this window: a press to the view it hits (which
    /// then gets the drags and the release), the wheel to the view under the
    /// pointer, keys to the first responder.
    void sendEvent(const Event& event);
    /// Tells the tracking areas of the window's views where the pointer is:
    /// entered, moved, exited and cursor-update events, in that order.
    void trackPointer(const Point& inWindow);
    /// The window follows the drags after this press until the release.
    void performWindowDrag(const Event& press);

    /// Lays out and displays what is marked; the main loop does it for every
    /// visible window before it waits, and rendering does it first.
    void displayIfNeeded();

    // ---- Reports of a window system (see `WindowSystem`) ----
    /// Moved or resized by the window system: follows without asking back.
    void systemDidChangeFrame(const Rect& frame);
    /// Entered or left full screen; a change the program did not ask for
    /// posts will-enter or will-exit first, as `toggleFullScreen` does.
    void systemDidChangeFullScreen(bool fullScreen);
    /// Focus left the window.
    void resignKeyWindow();
    /// Tells the installed window system of a change; nothing headless.
    void tellWindowSystem(WindowChange change);
    /// The window's content, displayed first, in a new bitmap at `scale`.
    Image render(double scale);

protected:
    Window(const Rect& contentRect, unsigned styleMask);
    /// Runs once the frame view, its buttons and the application's list
    /// hold the window, so subclasses can set up what needs them.
    virtual void windowDidInstall() {}

private:
    void install();
    void layoutFrameView();
    /// Holds the frame to the limits, but for a full-screen frame the window
    /// system holds; tells the system the limits.
    void applyLimits();
    void post(const char* name, void (WindowDelegate::*call)(Window&));
    void saveFrame() const;

    Rect frame_;
    unsigned styleMask_;
    Size minSize_;
    Size maxSize_{1e7, 1e7};
    std::string title_;
    TitleVisibility titleVisibility_ = TitleVisibility::Visible;
    bool titlebarTransparent_ = false;
    bool movableByBackground_ = false;
    std::vector<std::shared_ptr<View>> accessoryViews_;
    Color backgroundColor_ = Color{0.93, 0.93, 0.93, 1};
    bool opaque_ = true;
    double alpha_ = 1;
    int level_ = kNormalWindowLevel;
    unsigned collectionBehavior_ = 0;
    bool ignoresMouseEvents_ = false;
    std::optional<Rect> mouseEventRegion_;
    bool acceptsMouseMoved_ = false;
    bool visible_ = false;
    bool miniaturized_ = false;
    std::shared_ptr<View> frameView_;
    std::shared_ptr<View> titlebar_;
    std::shared_ptr<View> buttons_[3];
    std::shared_ptr<View> contentView_;
    std::shared_ptr<ViewController> contentViewController_;
    std::weak_ptr<Responder> firstResponder_;
    std::weak_ptr<WindowDelegate> delegate_;
    std::weak_ptr<Window> parent_;
    std::vector<std::weak_ptr<Window>> children_;
    std::string autosaveName_;
    std::optional<Rect> frameBeforeFullScreen_;
    // The window system's next full-screen report answers the program's
    // request, whose will-enter or will-exit has been posted already.
    bool fullScreenAsked_ = false;
    // While a window-system report is applied, it is not echoed back.
    bool applyingSystemReport_ = false;
    // The press being tracked: its view, and whether the window follows it.
    std::weak_ptr<View> pressedView_;
    bool draggingWindow_ = false;
    Point dragStartInScreen_;
    Point dragStartOrigin_;
};

}  // namespace plat
