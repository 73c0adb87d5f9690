#pragma once

// The now-playing page as the program has it: the hub over a settings file
// in a temporary home, a recording player shell, the shipped pictures, and
// a main form registered as "MainForm" whose main view fills a window.
#include "ControlSettingsFixture.h"
#include "MainFormDouble.h"
#include "foundation/user/UserManager.h"
#include "lyrics/LyricDictionary.h"
#include "lyrics/float/LyricModeSelectView.h"
#include "lyrics/lookup/LyricModel.h"
#include "platform/files/Bundle.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Window.h"
#include "support/ManualClockScope.h"
#include "support/ProgramViewContext.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/PortraitViewController.h"
#include "windows/WindowManager.h"

#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace test {

class PortraitPageTest : public ControlSettingsTest {
protected:
    static void SetUpTestSuite() { UserManager::shared(); }

    void SetUp() override {
        ControlSettingsTest::SetUp();
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
        PortraitViewController::registerClasses(test::programViewContext());
        LyricModeSelectView::registerInterface(WindowManager::shared());
        window = plat::Window::create({0, 0, 1000, 690}, 0);
        window->setContentView(mainForm->view());
        WindowManager::shared().adoptViewController("MainForm", mainForm, FrameType::View);
    }
    void TearDown() override {
        settle();
        WindowManager::shared().releaseAll();
        settle();
        plat::setResourceFolder(savedResources_);
        ControlSettingsTest::TearDown();
    }

    void advance(double seconds) {
        clock.advance(seconds);
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }

    /// Runs the main loop on this test's clock until nothing animates. An
    /// animation left running keeps its timer's time on this clock, which
    /// would hold the next test's animations back until its own clock
    /// caught up.
    void settle() {
        for (int round = 0; round < 10; ++round) {
            advance(0);
            advance(10);
            if (!plat::AnimationTimer::shared().isRunning()) return;
        }
        ADD_FAILURE() << "an animation never ends";
    }

    /// The page made as the registry makes it, its idle tasks run.
    std::shared_ptr<PortraitViewController> page() {
        const auto controller = PortraitViewController::getController();
        controller->view();
        advance(0);
        return controller;
    }

    /// Shown without the slide, as maximised mode shows it.
    std::shared_ptr<PortraitViewController> shownPage() {
        const auto controller = page();
        controller->setUseAnimation(false);
        controller->showWithHandler(nullptr);
        controller->setUseAnimation(true);
        return controller;
    }

    /// A lyric answer as the hub keeps it, with the given extra lines.
    std::shared_ptr<LyricModel> giveLyric(bool translation, bool pronunciation) {
        auto lines = std::make_shared<LyricDictionary>();
        lines->keyLines = std::vector<LyricLine>{};
        if (translation) lines->translation.push_back(plat::Value(plat::Array{plat::Value("line")}));
        if (pronunciation) lines->pronunciation.push_back(plat::Value("pin"));
        auto model = std::make_shared<LyricModel>(0, 0);
        model->setLyricDic(lines);
        const plat::Value object{plat::ObjectRef(model)};
        hub().updateValue(plat::Value{{"type", 4}, {"lyricModels", plat::Array{object}}, {"model", object}},
                          "playLyric", HubValueKind::PlayAttribute, false);
        return model;
    }

    void storeBackgroundType(plat::Value value) {
        hub().updateValue(plat::Value{{"PortraitBackgroundType", std::move(value)}}, "PortraitView",
                          HubValueKind::Settings, false);
    }

    ManualClockScope clock;
    const std::shared_ptr<MainFormDouble> mainForm = std::make_shared<MainFormDouble>();
    std::shared_ptr<plat::Window> window;

private:
    std::filesystem::path savedResources_;
};

}  // namespace test
