/*
 * Shows the progress window of a file scan and records whether the user gave up. `getController`
 * finds or registers the controller, `loadView` builds the controls, and show and hide drive the
 * spinner and the registry's window. Cancelling does not stop the scan directly: it sets
 * `canceled_`, which the scan polls. The flag stays set until `setCanceled(false)`, so a
 * controller that is used again needs that call first.
 */
#include "library/files/ScanningFilesViewController.h"

#include "library/files/FilesServices.h"
#include "platform/controls/Button.h"
#include "platform/controls/ProgressIndicator.h"
#include "platform/controls/TextField.h"
#include "platform/view/View.h"

namespace {

// The window registry's title window, shown as a child of the main form.
constexpr int kFrameType = 2;
constexpr int kShowType = 2;
constexpr std::string_view kParentName = "MainForm";
// Serves both as the button's action and as the name it is answered under; the two must match for
// a click to arrive.
constexpr const char* kCancelAction = "cancelDidClick";

}  // namespace

std::shared_ptr<ScanningFilesViewController> ScanningFilesViewController::getController() {
    const auto windows = filesServices().windows;
    if (!windows) return nullptr;
    auto controller = std::dynamic_pointer_cast<ScanningFilesViewController>(windows->getViewController(kName));
    if (!controller) {
        controller = std::make_shared<ScanningFilesViewController>();
        if (!windows->viewController(kName, controller, kFrameType)) return nullptr;
        if (const auto window = controller->view()->window()) window->setTitle(std::string(kTitle));
    }
    // Equal minimum and maximum sizes stop the window from being resized, for a found controller
    // as well as a new one.
    if (const auto window = controller->view()->window()) {
        const plat::Size size = controller->view()->bounds().size;
        window->setMinSize(size);
        window->setMaxSize(size);
    }
    return controller;
}

void ScanningFilesViewController::loadView() {
    auto view = std::make_shared<plat::View>(plat::Rect(0, 0, 360, 110));
    textField_ = std::make_shared<plat::TextField>(plat::Rect(20, 60, 320, 22));
    textField_->setEditable(false);
    indicator_ = std::make_shared<plat::ProgressIndicator>(plat::Rect(20, 20, 24, 24));
    indicator_->setStyle(plat::ProgressIndicator::Style::Spinning);
    auto cancel = std::make_shared<plat::Button>(plat::Rect(260, 16, 80, 30));
    cancel->setTitle("取消");
    // `shared_from_this` needs a `shared_ptr` owner, so the view must not be loaded from a
    // constructor.
    cancel->setTarget(std::static_pointer_cast<plat::Responder>(shared_from_this()));
    cancel->setAction(kCancelAction);
    answerAction(kCancelAction, [this](const plat::Object*) { cancelDidClick(); });
    view->addSubview(textField_);
    view->addSubview(indicator_);
    view->addSubview(cancel);
    setView(std::move(view));
}

void ScanningFilesViewController::showWithHandler(const std::function<void()>& handler) {
    // Called for its effect: `loadView` must have run, since it creates `indicator_`.
    view();
    indicator_->startAnimation();
    if (const auto windows = filesServices().windows) {
        windows->showViewController(kName, kParentName, kShowType);
    }
    if (handler) handler();
}

void ScanningFilesViewController::hideWithHandler(const std::function<void()>& handler) {
    // Null as long as the view has not been loaded.
    if (indicator_) indicator_->stopAnimation();
    if (const auto windows = filesServices().windows) {
        windows->closeViewController(kName);
    }
    if (handler) handler();
}

void ScanningFilesViewController::setTipsString(std::string tips) {
    tipsString_ = std::move(tips);
    view();
    textField_->setStringValue("正在添加：" + tipsString_);
}

void ScanningFilesViewController::cancelDidClick() {
    canceled_ = true;
    hideWithHandler(nullptr);
}

void ScanningFilesViewController::windowWillClose(plat::Window&) { canceled_ = true; }
