/*
 * Connects the video view to the main form and to the registered video page. Child areas come in
 * through a forwarder added to the main form, while the view's clicks go out to the page. Both
 * targets are looked up in WindowManager at each call, so a click made while no page is registered
 * does nothing.
 */
#include "shell/mv/MVPageShell.h"

#include "shell/commands/CommonWebCmdHandler.h"
#include "shell/mainform/MainFormController.h"
#include "shell/mv/MVViewController.h"
#include "shell/web/WebChildViewNotifyProtocol.h"
#include "windows/WindowManager.h"

#include <string>

namespace {

/// Hands the main form's child areas to the view's follower.
class ChildViewForwarder final : public WebChildViewNotifyProtocol {
public:
    explicit ChildViewForwarder(MVViewShell::ChildViewFollower follower) : follower_(std::move(follower)) {}
    void WebChildViewNotify(const std::string& child, const plat::Rect& rect) override { follower_(child, rect); }

private:
    MVViewShell::ChildViewFollower follower_;
};

std::shared_ptr<MVViewController> registeredPage() {
    return std::dynamic_pointer_cast<MVViewController>(
        WindowManager::shared().getViewController(MVViewController::name()));
}

}  // namespace

void MVPageShell::notifyMainPage(std::string_view status) {
    CommonWebCmdHandler::showWebNameView(CommonWebCmdHandler::kMainForm,
                                         plat::Value{{"type", kNoticeType}, {"status", std::string(status)}});
}

plat::Subscription MVPageShell::followPageChildViews(ChildViewFollower follower) {
    const auto mainForm = std::dynamic_pointer_cast<MainFormController>(
        WindowManager::shared().getViewController(MVViewController::kParentName));
    // Without a main form the follower is dropped and the subscription is empty; a form registered
    // later is not picked up.
    if (!mainForm) return {};
    auto forwarder = std::make_shared<ChildViewForwarder>(std::move(follower));
    mainForm->addWebViewChangeNotify(forwarder);
    // The subscription owns the forwarder but holds the form weakly, so it does not keep the form
    // alive, and removal is skipped once the form is gone.
    const std::weak_ptr<MainFormController> weakForm = mainForm;
    return plat::Subscription([weakForm, forwarder] {
        if (const auto form = weakForm.lock()) form->removeWebViewChangeNotify(forwarder);
    });
}

void MVPageShell::playOrPauseRegisteredPage() {
    if (const auto page = registeredPage()) page->playOrPause();
}

void MVPageShell::changeQualityOfRegisteredPage(MvQuality quality) {
    if (const auto page = registeredPage()) page->changeHashQuality(quality);
}

void MVPageShell::leaveFailedRegisteredPage() {
    if (const auto page = registeredPage()) page->titleClick();
}
