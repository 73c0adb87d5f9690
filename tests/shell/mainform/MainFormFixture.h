#pragma once

#include "../commands/MainFormPage.h"

#include "platform/files/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "player/controls/ViewNotifyObserver.h"
#include "shell/AppDelegate.h"
#include "shell/mainform/MainFormController.h"
#include "views/mini/MiniViewController.h"

#include "support/ManualClockScope.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace test {

/// Writes every step of a full-screen transition into the shared log and
/// runs the exit callback at the end of an exit, as the real one does.
class RecordingMaxShow final : public MaxShowController {
public:
    explicit RecordingMaxShow(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    void WillEnterMaxMode() override { log_->push_back("WillEnterMaxMode"); }
    void EnterMaxMode() override { log_->push_back("EnterMaxMode"); }
    void WillExitMaxMode() override { log_->push_back("WillExitMaxMode"); }
    void ExitMaxMode() override {
        log_->push_back("ExitMaxMode");
        if (const auto callback = exitMaxCallback) callback();
    }
    void setExitMaxCallback(ExitMaxCallback callback) override { exitMaxCallback = std::move(callback); }

    ExitMaxCallback exitMaxCallback;

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

/// Stands for the portrait, video and mini-player controllers: a small
/// view shown in the main form's back view; hiding hides the view.
class PlayerViewDouble : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 100, 100})); }
    void hideWithHandler(std::function<void()> handler) override {
        ++hides;
        view()->setHidden(true);
        if (handler) handler();
    }
    int hides = 0;
};

/// Writes the registry's reports of the main form into the shared log.
class ReportLog final : public ViewNotifyObserver {
public:
    explicit ReportLog(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    void viewNotifyObserver(const std::string& name, const plat::Value& status) override {
        if (name == MainFormController::kName) log_->push_back(plat::json::serialize(status));
    }

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

/// The main form in the shared registry over the page double, on the
/// manual clock, with a recording full-screen presentation and the arrow
/// images of the source tree.
class MainFormTest : public MainFormPageTest {
protected:
    void SetUp() override {
        MainFormPageTest::SetUp();
        MainFormController::registerClass();
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
        MaxShowController::setMaker([this](const std::shared_ptr<TransparentPageView>&) {
            maxShow = std::make_shared<RecordingMaxShow>(log);
            return maxShow;
        });
        WindowManager::shared().addViewNotifyObserver(reports_);
        for (const char* name : {kFrameIsReady, kHomePageIsReady}) {
            subscriptions_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                name, [this, name = std::string(name)](const auto&) { posted.push_back(name); }));
        }
    }
    void TearDown() override {
        subscriptions_.clear();
        WindowManager::shared().removeViewNotifyObserver(reports_);
        auto& registry = WindowManager::shared();
        for (const auto& name : playerViews_) {
            if (const auto controller = registry.getViewController(name)) registry.closeViewController(controller);
            plat::ClassRegistry<plat::Responder>::shared().unregisterClass(name);
        }
        // Kept registered for the run otherwise: the next test makes its own.
        if (form) form->setDestroyWhenClose(true);
        form = nullptr;
        MaxShowController::setMaker(nullptr);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
        plat::setResourceFolder(savedResources_);
        MainFormPageTest::TearDown();
    }

    /// The main form, made and registered, not yet shown or loaded.
    std::shared_ptr<MainFormController> makeForm() {
        form = MainFormController::getController();
        EXPECT_TRUE(form) << "no main form";
        mainForm = form;
        return form;
    }
    /// The main form shown with its start page loaded.
    std::shared_ptr<MainFormController> shownForm() {
        if (!makeForm()) return nullptr;
        form->loadwithParam(plat::Value{{"address", "y.plimo.com/index.html"}});
        form->showWithHandler(nullptr);
        page().finishNavigation("adzip://y.plimo.com/index.html");
        page().paintVisuallyNonEmpty();
        return form;
    }
    /// A player-view double registered and shown under `name` in the main form.
    std::shared_ptr<PlayerViewDouble> showPlayerView(const std::string& name) {
        auto& registry = WindowManager::shared();
        if (!registry.getViewController(name)) {
            plat::ClassRegistry<plat::Responder>::shared().registerClass<PlayerViewDouble>(name);
            playerViews_.push_back(name);
        }
        auto controller = std::dynamic_pointer_cast<PlayerViewDouble>(registry.getViewController(name));
        if (!controller)
            controller = std::dynamic_pointer_cast<PlayerViewDouble>(registry.viewController(name, FrameType::View));
        EXPECT_TRUE(controller) << name;
        if (!controller) return nullptr;
        controller->view()->setHidden(false);
        registry.showViewController(controller, MainFormController::kName, ShowType::Child);
        EXPECT_TRUE(controller->isViewShowing()) << name;
        return controller;
    }
    /// Lets the main loop run the work queued for its next turn.
    static void turn() { plat::RunLoop::main().runOnce(); }
    /// Time passes on the manual clock and the main loop catches up.
    void pass(double seconds) {
        clock.advance(seconds);
        turn();
        turn();
    }
    std::size_t count(const std::string& notification) const {
        return static_cast<std::size_t>(std::count(posted.begin(), posted.end(), notification));
    }

    ManualClockScope clock;
    std::shared_ptr<MainFormController> form;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<RecordingMaxShow> maxShow;
    std::vector<std::string> posted;

private:
    std::filesystem::path savedResources_;
    std::shared_ptr<ReportLog> reports_ = std::make_shared<ReportLog>(log);
    std::vector<plat::Subscription> subscriptions_;
    std::vector<std::string> playerViews_;
};

}  // namespace test
