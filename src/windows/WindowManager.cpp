/*
 * Makes controllers from names, files each under its name with its window controller in a second
 * map under the same name, and drives showing and closing. Creation runs through create, which
 * picks a factory by frame type and finishes in keep; windows are entered on the way, before keep
 * runs. A show leaves its show type, parent name and modal session on the controller, and the
 * close reads them back to undo the same steps, so both must agree on them. Removed objects stay
 * with a delayed block, which retired_ can reach to empty early.
 */
#include "windows/WindowManager.h"

#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/log/StartupMark.h"
#include "platform/app/ClassRegistry.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/View.h"
#include "platform/view/WindowController.h"
#include "windows/ContentStoryboard.h"
#include "windows/TitleWindow.h"
#include "windows/TopBanOperationView.h"
#include "windows/ZQAppActivate.h"

#include <algorithm>
#include <utility>

namespace {

/// The initial object of the interface of that name, else an instance of
/// the controller class of that name, else nothing.
std::shared_ptr<plat::Responder> createFromName(std::string_view name) {
    // A registered interface wins over a class of the same name. If it then loads no objects, or
    // its first one is not a responder, the result is null and the class registry is not tried.
    if (plat::ClassRegistry<plat::InterfaceBuilder>::shared().isRegistered(name)) {
        const auto objects = plat::loadInterface(name);
        return objects.empty() ? nullptr : std::dynamic_pointer_cast<plat::Responder>(objects.front());
    }
    return plat::ClassRegistry<plat::Responder>::shared().create(name);
}

void setError(std::optional<plat::Error>* error, const char* domain) {
    if (error) *error = plat::Error(domain, -1);
}

// Centres over the parent's frame, or through the window's own center() without a parent; a
// controller with autoCenter off keeps its position. For a parent at (100, 100) of 800 by 600 and
// a window of 400 by 300, the origin becomes 100 + 200 = 300 and 100 + 150 = 250.
void centre(const CommonViewController& controller, plat::Window& window, const plat::Window* parent) {
    if (!controller.autoCenter()) return;
    if (!parent) {
        window.center();
        return;
    }
    const plat::Rect over = parent->frame();
    const plat::Rect frame = window.frame();
    window.setFrameOrigin(
        {over.minX() + (over.width() - frame.width()) / 2, over.minY() + (over.height() - frame.height()) / 2});
}

}  // namespace

WindowManager::WindowManager() { registerContentStoryboard(); }

// Controllers that go with the registry call back into it (a page's
// forwarder leaves the observers): they go while every member is still whole.
// Those removed a moment ago stay with their delayed call: at the end of a
// run without releaseAll the registry may be gone long before what they use.
WindowManager::~WindowManager() { releaseRegistered(); }

// The maps are swapped into locals before anything is destroyed, so a destructor that calls back
// into the registry finds empty maps instead of one in the middle of being cleared. Controllers
// are let go before the window controllers.
void WindowManager::releaseRegistered() {
    decltype(viewControllers_) viewControllers;
    decltype(windowControllers_) windowControllers;
    viewControllers.swap(viewControllers_);
    windowControllers.swap(windowControllers_);
    viewControllers.clear();
    windowControllers.clear();
}

void WindowManager::releaseAll() {
    releaseRegistered();
    // The list is taken out first because a destructor may add to retired_ during the loop, which
    // would invalidate the iteration. A holder whose delayed block has already gone fails to lock
    // and is passed over.
    for (const auto& weak : std::exchange(retired_, {})) {
        // Out of the holder before they go: their destructors may retire others.
        if (const auto held = weak.lock()) auto leaving = std::exchange(*held, {});
    }
}

WindowManager& WindowManager::shared() {
    // Owned by a shared_ptr, as keep and finishClose need shared_from_this and weak_from_this to
    // work on this object.
    static const std::shared_ptr<WindowManager> instance = create();
    return *instance;
}

// The constructor is private, so std::make_shared could not reach it; new is used from inside the
// class.
std::shared_ptr<WindowManager> WindowManager::create() { return std::shared_ptr<WindowManager>(new WindowManager()); }

std::shared_ptr<CommonViewController> WindowManager::getViewController(std::string_view name) const {
    const auto it = viewControllers_.find(name);
    return it == viewControllers_.end() ? nullptr : it->second;
}

std::shared_ptr<plat::WindowController> WindowManager::getWindowController(std::string_view name) const {
    const auto it = windowControllers_.find(name);
    return it == windowControllers_.end() ? nullptr : it->second;
}

std::shared_ptr<CommonViewController> WindowManager::viewController(const std::string& name, FrameType frameType,
                                                                    std::optional<plat::Error>* error) {
    return create(name, frameType, false, error);
}

std::shared_ptr<CommonViewController> WindowManager::webViewControllerWithFrameType(FrameType frameType,
                                                                                    const std::string& name,
                                                                                    std::optional<plat::Error>* error) {
    return create(name, frameType, true, error);
}

// Joins a controller to a window controller and registers the latter under the name, replacing an
// entry already there. Without a window it returns before registering, and the controller stays
// without a host. An empty view size leaves the window's size as it is.
void WindowManager::host(const std::string& name, const std::shared_ptr<plat::WindowController>& windowController,
                         const std::shared_ptr<plat::ViewController>& controller) {
    const auto& window = windowController->window();
    if (!window) return;
    // The window takes the size the controller's view was made with.
    if (const plat::Size size = controller->view()->frame().size; size.width > 0 && size.height > 0) {
        window->setContentSize(size);
    }
    windowController->setContentViewController(controller);
    // The cast gives null for a controller that is not a window delegate, and the window then has
    // no delegate.
    window->setDelegate(std::dynamic_pointer_cast<plat::WindowDelegate>(controller));
    windowControllers_[name] = windowController;
}

std::shared_ptr<CommonViewController> WindowManager::create(const std::string& name, FrameType frameType,
                                                            bool useUrlType, std::optional<plat::Error>* error) {
    ZQ_STARTUP_MARK();
    // For a page the object is made from the shared page type name, while name stays the key it is
    // registered under. Several pages of one type can thus be open side by side under different
    // names.
    const std::string& source = useUrlType ? urlTypeName_ : name;
    std::shared_ptr<CommonViewController> controller;
    // Differs from the requested type just for None, where createAsMade reports the type that fits
    // what was made. Showing and closing switch on this resolved type.
    FrameType resolved = frameType;
    switch (frameType) {
        case FrameType::None:
            ZQ_STARTUP_MARK();
            controller = createAsMade(name, resolved);
            ZQ_STARTUP_MARK();
            break;
        case FrameType::ContentWindow:
            ZQ_STARTUP_MARK();
            controller = createInContentWindow(name, source, useUrlType, error);
            if (controller) ZQ_STARTUP_MARK();
            break;
        case FrameType::TitleWindow:
        case FrameType::View:
            ZQ_STARTUP_MARK();
            controller = createViewController(name, source, frameType, error);
            if (controller) ZQ_STARTUP_MARK();
            break;
        default: return nullptr;
    }
    if (!controller) return nullptr;
    keep(name, controller, resolved);
    return controller;
}

std::shared_ptr<CommonViewController> WindowManager::createAsMade(const std::string& name, FrameType& resolved) {
    const auto made = createFromName(name);
    std::shared_ptr<plat::ViewController> content;
    const auto windowController = std::dynamic_pointer_cast<plat::WindowController>(made);
    if (windowController) {
        // Entered before the content is known to be usable; the erase below takes the entry back
        // when it is not a CommonViewController.
        windowControllers_[name] = windowController;
        content = windowController->contentViewController();
        resolved = FrameType::TitleWindow;
    } else {
        content = std::dynamic_pointer_cast<plat::ViewController>(made);
        resolved = FrameType::View;
    }
    auto controller = std::dynamic_pointer_cast<CommonViewController>(content);
    if (!controller) {
        windowControllers_.erase(name);
    } else if (windowController && windowController->window()) {
        windowController->window()->setDelegate(controller);
    }
    return controller;
}

std::shared_ptr<CommonViewController> WindowManager::createInContentWindow(const std::string& name,
                                                                           const std::string& source, bool useUrlType,
                                                                           std::optional<plat::Error>* error) {
    std::shared_ptr<plat::Responder> made;
    // A page may have a controller class of its own: name "Foo" looks for "FooController" first.
    // When that gives nothing, the general source is used.
    if (useUrlType && !name.empty()) made = plat::ClassRegistry<plat::Responder>::shared().create(name + "Controller");
    if (!made) made = createFromName(source);
    // The host window comes from the content storyboard, so an object that brings its own window
    // controller does not fit here and is refused as a type mismatch.
    if (std::dynamic_pointer_cast<plat::WindowController>(made)) {
        setError(error, kWindowManagerTypeMismatch);
        return nullptr;
    }
    const auto content = std::dynamic_pointer_cast<plat::ViewController>(made);
    // The second entry of the configured list names the content window storyboard. With fewer than
    // two entries, or an empty second one, the error is set but the controller is still returned,
    // without a window. A caller can therefore get an error and a controller together.
    const std::string storyboard = storyboards_.size() > 1 ? storyboards_[1] : std::string();
    if (storyboard.empty()) {
        setError(error, kWindowManagerNoContentStoryboard);
    } else if (content) {
        if (const auto windowController =
                std::dynamic_pointer_cast<plat::WindowController>(createFromName(storyboard))) {
            host(name, windowController, content);
        }
    }
    // Hosting accepts a plain view controller, but the registry hands out just
    // CommonViewController. If this cast fails, the window entry made by host is removed again.
    auto controller = std::dynamic_pointer_cast<CommonViewController>(content);
    if (!controller) windowControllers_.erase(name);
    return controller;
}

std::shared_ptr<CommonViewController> WindowManager::createViewController(const std::string& name,
                                                                          const std::string& source,
                                                                          FrameType frameType,
                                                                          std::optional<plat::Error>* error) {
    const auto made = createFromName(source);
    if (std::dynamic_pointer_cast<plat::WindowController>(made)) {
        setError(error, kWindowManagerTypeMismatch);
        return nullptr;
    }
    auto controller = std::dynamic_pointer_cast<CommonViewController>(made);
    if (!controller) return nullptr;
    // A title window hosts the controller in a window of its own; only a
    // controller that is given back gets one, as a window registered for
    // nothing could never be closed through here.
    if (frameType == FrameType::TitleWindow) hostInTitleWindow(name, controller);
    return controller;
}

std::shared_ptr<CommonViewController> WindowManager::adoptViewController(
    const std::string& name, std::shared_ptr<CommonViewController> controller, FrameType frameType) {
    // ContentWindow and None are turned away here, before anything is registered.
    if (!controller || (frameType != FrameType::TitleWindow && frameType != FrameType::View)) return nullptr;
    // Hosting comes before keep, because keep ends with loadControllerCompleted and the window
    // should already be registered and attached by then.
    if (frameType == FrameType::TitleWindow) hostInTitleWindow(name, controller);
    keep(name, controller, frameType);
    return controller;
}

void WindowManager::hostInTitleWindow(const std::string& name,
                                      const std::shared_ptr<CommonViewController>& controller) {
    const auto windowController = std::make_shared<plat::WindowController>();
    // Created with an empty content rectangle; host then sizes it from the controller's view.
    windowController->setWindow(TitleWindow::create());
    host(name, windowController, controller);
}

// Last step of creation and adoption. Name, frame type and registry are set before
// loadControllerCompleted, so that hook can already rely on them. A controller registered earlier
// under the same name is replaced in the map.
void WindowManager::keep(const std::string& name, const std::shared_ptr<CommonViewController>& controller,
                         FrameType frameType) {
    viewControllers_[name] = controller;
    controller->setName(name);
    controller->setFrameType(frameType);
    controller->setRegistry(shared_from_this());
    controller->loadControllerCompleted();
}

bool WindowManager::showViewController(const std::shared_ptr<CommonViewController>& controller,
                                       const std::string& parentName, ShowType showType,
                                       const FinishHandler& finishHandler) {
    if (!controller || !controller->canShow()) return false;
    // Stored before the show runs, since closeViewController and closeWindow later choose their
    // branch by it.
    controller->setShowType(showType);
    bool shown = false;
    switch (controller->frameType()) {
        case FrameType::ContentWindow:
        case FrameType::TitleWindow: shown = showInWindow(controller, parentName, showType); break;
        case FrameType::View: shown = showInView(*controller, parentName, showType); break;
        default: return false;
    }
    // The finish handler travels with this report, so a refused or failed show does not run it.
    if (shown) controller->didShowController(finishHandler);
    return shown;
}

bool WindowManager::showInWindow(const std::shared_ptr<CommonViewController>& controller, const std::string& parentName,
                                 ShowType showType) {
    const auto parentController = getWindowController(parentName);
    const std::shared_ptr<plat::Window> parent = parentController ? parentController->window() : nullptr;
    // closeWindow finds the parent again through this name, for instance to take the overlay off
    // it.
    if (parentController) controller->setParentWindowName(parentName);
    const auto window = controller->window();
    auto& app = plat::Application::shared();
    switch (showType) {
        case ShowType::Child:
        case ShowType::Float:
            if (parent && window) {
                // Float differs from Child in this overlay: the child window stays usable while
                // presses on the parent's content are blocked.
                if (showType == ShowType::Float) TopBanOperationView::showSelf(*parent);
                parent->addChildWindow(window);
                centre(*controller, *window, parent.get());
            }
            ZQAppActivate::shared().activateAppFromViewController(controller, true,
                                                                  ZQAppActivate::kSourceWindowRegistry);
            // The activation above orders the window out and in again, so it is centred once more,
            // now over the parent window it has at this point. If it has none, it goes to the
            // screen's centre.
            if (window) centre(*controller, *window, window->parentWindow().get());
            break;
        case ShowType::Modal:
        case ShowType::ModalWithoutOverlay:
            if (window) {
                // Beginning a session shows its window, as the desktop's modal
                // sessions do; the session starts first so that the window is
                // held over the one that was key.
                app.beginModalSession(window);
                window->makeKeyAndOrderFront();
                // Marks the session as running. closeWindow ends a modal session just while this
                // is set.
                controller->setModalSession(window);
            }
            if (showType == ShowType::Modal && parent) TopBanOperationView::showSelf(*parent);
            if (window) centre(*controller, *window, parent.get());
            break;
        default:
            if (window) centre(*controller, *window, parent.get());
            break;
    }
    controller->completeConnectViewController();
    return true;
}

bool WindowManager::showInView(CommonViewController& controller, const std::string& parentName, ShowType showType) {
    // An embedded view has no window to float or run modally, so other show types are refused.
    if (showType != ShowType::Child) return false;
    // The parent is looked up among the view controllers, unlike in showInWindow, which needs the
    // parent's window controller.
    if (const auto parent = getViewController(parentName)) {
        parent->mainView()->addSubview(controller.view());
        controller.completeConnectViewController();
    }
    return true;
}

bool WindowManager::closeViewController(const std::shared_ptr<CommonViewController>& controller,
                                        const FinishHandler& finishHandler) {
    if (!controller || !controller->canHide()) return false;
    if (hostsWindow(controller->frameType())) {
        closeWindow(*controller);
    } else if (controller->frameType() == FrameType::View && controller->showType() == ShowType::Child) {
        // Uses viewIfLoaded so that closing does not load a view merely to remove it.
        if (const auto& view = controller->viewIfLoaded()) view->removeFromSuperview();
    }
    finishClose(controller, finishHandler);
    return true;
}

// Undoes what showInWindow did for the same show type. The parent is looked up anew by its stored
// name, so it may have been closed meanwhile; the overlay step is then skipped.
void WindowManager::closeWindow(CommonViewController& controller) {
    const auto parentController = getWindowController(controller.parentWindowName());
    const std::shared_ptr<plat::Window> parent = parentController ? parentController->window() : nullptr;
    const auto window = controller.window();
    switch (controller.showType()) {
        case ShowType::Child:
        case ShowType::Float:
            if (window) window->orderOut();
            if (controller.showType() == ShowType::Float && parent) TopBanOperationView::hideSelf(*parent);
            break;
        case ShowType::Modal:
        case ShowType::ModalWithoutOverlay:
            // Stops a repeated or nested close of a modal window, so the session is not ended
            // twice and a second overlay is not taken off the parent. This is why the session is
            // cleared before window->close() below.
            if (!controller.modalSession()) break;
            plat::Application::shared().endModalSession();
            controller.setModalSession(nullptr);
            // Closing reports will-close, which closes through here again and
            // finds the session gone.
            if (window) window->close();
            if (controller.showType() == ShowType::Modal && parent) TopBanOperationView::hideSelf(*parent);
            break;
        default: break;
    }
}

void WindowManager::finishClose(const std::shared_ptr<CommonViewController>& controller,
                                const FinishHandler& finishHandler) {
    // Stays set until the callback below has run, which spans the time the controller takes to
    // report its close.
    controller->setHiding(true);
    const std::weak_ptr<WindowManager> weakSelf = weak_from_this();
    // The callback holds the controller strongly, so it lives until the report, but the registry
    // weakly, so a pending close does not prolong it. Removal comes before the finish handler,
    // which can therefore open a new controller under the same name without having it removed. A
    // controller with destroyWhenClose off stays registered and can be shown again.
    controller->didCloseController([weakSelf, controller, finishHandler] {
        if (const auto self = weakSelf.lock(); self && controller->destroyWhenClose()) {
            self->removeController(controller->name());
        }
        controller->setHiding(false);
        if (finishHandler) finishHandler();
    });
}

// Takes both entries of a name out at once but delays their destruction. The references are copied
// before each erase, so the erase does not drop the last one.
void WindowManager::removeController(const std::string& name) {
    plat::ObjectRef removedController;
    plat::ObjectRef removedWindowController;
    if (const auto it = viewControllers_.find(name); it != viewControllers_.end()) {
        removedController = it->second;
        viewControllers_.erase(it);
    }
    if (const auto it = windowControllers_.find(name); it != windowControllers_.end()) {
        removedWindowController = it->second;
        windowControllers_.erase(it);
    }
    // A name with no entries, as after an earlier removal, schedules nothing.
    if (!removedController && !removedWindowController) return;
    // Window and controller may still be on the call stack of the event that
    // closed them; they go a while later, or when the program lets every
    // controller go before it ends, while what they use is whole.
    const auto held = std::make_shared<std::pair<plat::ObjectRef, plat::ObjectRef>>(std::move(removedController),
                                                                                    std::move(removedWindowController));
    // Holders whose block has already run are dropped here, which keeps the list from growing with
    // each removal.
    std::erase_if(retired_, [](const auto& weak) { return weak.expired(); });
    retired_.push_back(held);
    // The block does nothing when it runs; its capture is what keeps the pair alive. Since
    // retired_ holds the pair weakly, both objects lose these references once the block is
    // destroyed.
    ZQDispatch::main(ZQBlockObj::blockObj([held] {}), kRemovedObjectsLifetime);
}

// Duplicates are not filtered: an observer added twice is told twice, and one removal takes out
// one of its entries.
void WindowManager::addViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) {
    viewObservers_.emplace_back(observer);
}

void WindowManager::removeViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) {
    const auto it = std::find_if(viewObservers_.begin(), viewObservers_.end(),
                                 [&observer](const auto& holder) { return holder.weakObject() == observer; });
    if (it != viewObservers_.end()) viewObservers_.erase(it);
}

void WindowManager::ViewNotify(const std::string& name, const plat::Value& status) const {
    // Iterates over a copy, since an observer may add or remove observers while being told. One
    // added during the round first hears the next notification; one removed during it is still
    // told if it is alive.
    const auto holders = viewObservers_;
    for (const auto& holder : holders) {
        if (const auto observer = holder.weakObject()) observer->viewNotifyObserver(name, status);
    }
}
