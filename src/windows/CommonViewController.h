#pragma once

#include "platform/value/Value.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"
#include "windows/ManagedController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class WindowManager;

/// How the registry hosts a managed controller. The numbers are those the
/// registry's callers pass.
enum class FrameType : std::int64_t {
    /// Decided by what the name gives: a window controller makes a title
    /// window, anything else a view.
    None = 0,
    /// The window of the "Content" interface.
    ContentWindow = 1,
    /// A titled window of its own.
    TitleWindow = 2,
    /// No window: the view goes inside a parent controller's main view.
    View = 3,
};

/// True for the frame types that give the controller a window of its own.
constexpr bool hostsWindow(FrameType type) {
    return type == FrameType::ContentWindow || type == FrameType::TitleWindow;
}

/// How the registry shows a managed controller. A number outside the list
/// keeps its value: such a window is only centred, such a view not shown.
enum class ShowType : std::int64_t {
    /// A modal session, with a blocking overlay on the parent window.
    Modal = 1,
    /// A child window of the parent (a plain window without one); for a
    /// view, the one way to be shown.
    Child = 2,
    /// A child window with a blocking overlay on the parent.
    Float = 3,
    /// A modal session without overlay.
    ModalWithoutOverlay = 4,
};

/// The base of every controller the window registry keeps: the registry's
/// bookkeeping, the reports of its window's changes, and the hooks
/// subclasses fill in. Hooks that take a handler must end by calling it.
///
/// Thread contract: main thread only.
class CommonViewController : public plat::ViewController, public plat::WindowDelegate, public ManagedController {
public:
    using FinishHandler = std::function<void()>;

    explicit CommonViewController(std::string nibName = {}) : ViewController(std::move(nibName)) {}

    // ---- Registry bookkeeping ----
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    FrameType frameType() const { return frameType_; }
    void setFrameType(FrameType type) { frameType_ = type; }
    ShowType showType() const { return showType_; }
    void setShowType(ShowType type) { showType_ = type; }
    /// The window of the modal session in progress; nullptr when none.
    const std::shared_ptr<plat::Window>& modalSession() const { return modalSession_; }
    void setModalSession(std::shared_ptr<plat::Window> session) { modalSession_ = std::move(session); }
    const std::string& parentWindowName() const { return parentWindowName_; }
    void setParentWindowName(std::string name) { parentWindowName_ = std::move(name); }
    bool autoCenter() const { return autoCenter_; }
    void setAutoCenter(bool on) { autoCenter_ = on; }
    bool destroyWhenClose() const { return destroyWhenClose_; }
    void setDestroyWhenClose(bool on) { destroyWhenClose_ = on; }
    bool hiding() const { return hiding_; }
    void setHiding(bool on) { hiding_ = on; }
    /// The kinds of change ("size", "position") that are remembered.
    const std::vector<std::string>& notifyArrays() const { return notifyArrays_; }
    void setNotifyArrays(std::vector<std::string> kinds) { notifyArrays_ = std::move(kinds); }
    /// The registry that keeps this controller; the shared one until one does.
    WindowManager& registry() const;
    void setRegistry(const std::shared_ptr<WindowManager>& registry) { registry_ = registry; }

    // ---- Hooks ----
    virtual void loadwithParam(const plat::Value& /*params*/) {}
    /// Called by the registry once the controller is registered: takes the
    /// remembered frame when its changes are remembered.
    virtual void loadControllerCompleted();
    void loadControllerCompletedWithBlock(const FinishHandler& block);
    virtual void completeConnectViewController() {}
    virtual void executeCommand(const plat::Value& /*message*/) {}
    void showWithHandler(std::function<void()> /*handler*/) override {}
    virtual void hideWithHandler(std::function<void()> /*handler*/) {}
    virtual bool canShow() const { return true; }
    virtual bool canHide() const { return true; }
    /// Where views shown inside this controller go.
    virtual std::shared_ptr<plat::View> mainView() { return view(); }
    bool isViewShowing() const;
    /// Report {"status": true} / {"status": false}, then run the hook.
    void didShowController(const FinishHandler& handler);
    void didCloseController(const FinishHandler& handler);
    virtual void didControllerShow(const FinishHandler& handler);
    virtual void didControllerHide(const FinishHandler& handler);

    /// The window the controller's view is in, or nullptr.
    std::shared_ptr<plat::Window> window() const;

    // ---- ManagedController ----
    bool isWindowVisible() const override;
    bool isWindowMiniaturized() const override;

    // ---- Window delegate ----
    void windowDidResize(plat::Window& window) override;
    void windowDidMove(plat::Window& window) override;
    void windowWillClose(plat::Window& window) override;

private:
    bool remembersFrame() const;
    void reportChange(plat::Window& window, const char* kind, plat::Value change);

    std::string name_;
    FrameType frameType_ = FrameType::None;
    ShowType showType_ = ShowType::Modal;
    std::shared_ptr<plat::Window> modalSession_;
    std::string parentWindowName_;
    bool autoCenter_ = true;
    bool destroyWhenClose_ = true;
    bool hiding_ = false;
    std::vector<std::string> notifyArrays_;
    std::weak_ptr<WindowManager> registry_;
};
