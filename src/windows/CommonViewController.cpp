/*
 * Connects a managed controller to the registry that keeps it. Window moves and resizes are
 * reported under the controller's name, and the kinds listed in notifyArrays_ are stored as well.
 * loadControllerCompleted reads the stored frame back, so the name, frame type and kinds must be
 * set before it runs. Show and close reports go out before their hooks, and a closing window is
 * handed to the registry.
 */
#include "windows/CommonViewController.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "platform/view/View.h"
#include "windows/WindowManager.h"

#include <algorithm>

namespace {

constexpr const char* kSize = "size";
constexpr const char* kPosition = "position";

}  // namespace

WindowManager& CommonViewController::registry() const {
    // The registry is held weakly, so an expired one also falls back to the shared one. The
    // returned reference does not extend its life.
    const auto registry = registry_.lock();
    return registry ? *registry : WindowManager::shared();
}

std::shared_ptr<plat::Window> CommonViewController::window() const {
    const auto& view = viewIfLoaded();
    return view ? view->window() : nullptr;
}

bool CommonViewController::remembersFrame() const {
    const auto has = [this](const char* kind) {
        return std::find(notifyArrays_.begin(), notifyArrays_.end(), kind) != notifyArrays_.end();
    };
    // One remembered kind is enough, because the frame is saved and read back by name alone,
    // without regard to kind.
    return hostsWindow(frameType_) && (has(kSize) || has(kPosition));
}

void CommonViewController::loadControllerCompleted() {
    if (!remembersFrame()) return;
    if (const auto w = window()) w->setFrameUsingName(name_);
}

void CommonViewController::loadControllerCompletedWithBlock(const FinishHandler& block) {
    // The block runs even when no frame is remembered, as the early return ends only the inner
    // call.
    loadControllerCompleted();
    if (block) block();
}

bool CommonViewController::isViewShowing() const {
    // A view that has not been loaded counts as not showing, and asking does not load it.
    const auto& view = viewIfLoaded();
    return view && view->window() && view->superview() && !view->isHidden();
}

void CommonViewController::didShowController(const FinishHandler& handler) {
    registry().ViewNotify(name_, plat::Value(plat::Dictionary{{"status", true}}));
    didControllerShow(handler);
}

void CommonViewController::didCloseController(const FinishHandler& handler) {
    registry().ViewNotify(name_, plat::Value(plat::Dictionary{{"status", false}}));
    didControllerHide(handler);
}

void CommonViewController::didControllerShow(const FinishHandler& handler) {
    if (handler) handler();
}

void CommonViewController::didControllerHide(const FinishHandler& handler) {
    if (handler) handler();
}

bool CommonViewController::isWindowVisible() const {
    const auto w = window();
    return w && w->isVisible();
}

bool CommonViewController::isWindowMiniaturized() const {
    const auto w = window();
    return w && w->isMiniaturized();
}

void CommonViewController::windowDidResize(plat::Window& window) {
    const plat::Rect frame = window.frame();
    reportChange(window, kSize, plat::Value(plat::Dictionary{{"width", frame.width()}, {"height", frame.height()}}));
}

void CommonViewController::windowDidMove(plat::Window& window) {
    const plat::Rect frame = window.frame();
    reportChange(window, kPosition, plat::Value(plat::Dictionary{{"x", frame.minX()}, {"y", frame.minY()}}));
}

void CommonViewController::reportChange(plat::Window& window, const char* kind, plat::Value change) {
    // A resize to 300 by 200 gives {"size": {"width": 300, "height": 200}}, so the receiver can
    // tell the kind by its key.
    const plat::Value status(plat::Dictionary{{kind, std::move(change)}});
    const bool kept = std::find(notifyArrays_.begin(), notifyArrays_.end(), kind) != notifyArrays_.end();
    if (kept && hostsWindow(frameType_)) {
        window.saveFrameUsingName(name_);
        AppNotifyCenter::shared().updateValue(status, name_, HubValueKind::Settings, true);
    }
    // The registry hears of the change whether or not it was stored.
    registry().ViewNotify(name_, status);
}

void CommonViewController::windowWillClose(plat::Window& /*window*/) {
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()), nullptr);
}
