#include "shell/mainform/MaxShowController.h"

#include "foundation/LogHelper.h"
#include "shell/commands/MVVideoController.h"
#include "windows/WindowManager.h"

namespace {

constexpr const char* kMaxShowControllerLogModule = "AbsentService";
constexpr const char* kMVViewName = "MVView";

MaxShowController::Maker& installedMaker() {
    static MaxShowController::Maker maker;
    return maker;
}

/// Stands in while the full-screen views are not built: it says so at each
/// step and keeps the exit-callback contract the main form relies on. Of
/// the exit it does the first step already: a video page that was left
/// while in full screen hides once full screen has ended.
class AbsentMaxShowController final : public MaxShowController {
public:
    void WillEnterMaxMode() override { logAbsent("WillEnterMaxMode"); }
    void EnterMaxMode() override { logAbsent("EnterMaxMode"); }
    void WillExitMaxMode() override { logAbsent("WillExitMaxMode"); }
    void ExitMaxMode() override {
        logAbsent("ExitMaxMode");
        if (const auto page = WindowManager::shared().getViewController(kMVViewName); page && page->isViewShowing()) {
            if (const auto video = sharedMVGetController()()) video->exitFullMode();
        }
        // The callback may replace itself.
        if (const auto callback = exitMaxCallback_) callback();
    }
    void setExitMaxCallback(ExitMaxCallback callback) override { exitMaxCallback_ = std::move(callback); }

private:
    static void logAbsent(const char* step) {
        PLIMO_LOG_INFO(kMaxShowControllerLogModule, "MaxShowController absent: %s not done", step);
    }

    ExitMaxCallback exitMaxCallback_;
};

}  // namespace

std::shared_ptr<MaxShowController> MaxShowController::initWithWebView(const std::shared_ptr<TransparentPageView>& webView) {
    if (const auto& maker = installedMaker()) return maker(webView);
    return std::make_shared<AbsentMaxShowController>();
}

void MaxShowController::setMaker(Maker maker) { installedMaker() = std::move(maker); }
