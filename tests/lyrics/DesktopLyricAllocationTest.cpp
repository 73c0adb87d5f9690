// A warm drawing pass of the desktop lyric window's lyric view allocates
// nothing: the window's own layout and styles (font, colour, edge and
// shadow), two rows, the position moving within a line. Its own program,
// since it replaces the allocation operators.

#include "LyricMenusFixture.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/records/UserSetting.h"
#include "lyrics/LyricDictionary.h"
#include "lyrics/LyricLine.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "platform/notify/NotificationCenter.h"
#include "support/AllocationCounter.h"
#include "support/OpenedByName.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace desktop_lyric_allocation_test {

/// Key lines of three timed words each, 3 s apart, with a translation.
std::shared_ptr<LyricModel> twoRowModel() {
    LyricDictionary lines;
    lines.keyLines.emplace();
    for (std::uint64_t index = 0; index < 20; ++index) {
        std::vector<LyricWord> words{{0, 900, "夜空中"}, {900, 900, "最亮的星 "}, {1800, 900, "最亮的星"}};
        lines.keyLines->emplace_back(index * 3000, 2700, "夜空中最亮的星 最亮的星", std::move(words));
        lines.translation.push_back(plat::Value(plat::Array{"The brightest star in the night sky"}));
    }
    auto model = std::make_shared<LyricModel>(0, 0);
    model->setLyricDic(std::make_shared<const LyricDictionary>(std::move(lines)));
    return model;
}

class DesktopLyricAllocation : public lyric_menus_test::MenusTest {
protected:
    void TearDown() override {
        if (const auto shown = WindowManager::shared().getViewController(DesktopViewController::kName)) {
            WindowManager::shared().closeViewController(shown);
        }
        play("playLyric", plat::Value::null(), false);
        MenusTest::TearDown();
    }

    static void play(const std::string& key, plat::Value value, bool notify = true) {
        AppNotifyCenter::shared().updateValue(std::move(value), key, HubValueKind::PlayAttribute, notify);
    }
};

TEST_F(DesktopLyricAllocation, AWarmPassOfTheWindowsLyricAllocatesNothing) {
    const auto controller = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
    controller->showWithHandler(nullptr);
    settle();
    ASSERT_TRUE(controller->lyricHandler());
    // With the translation as the second row.
    plat::NotificationCenter::defaultCenter().post(kUserSettingLyricModeChangeNotification, {},
                                                   plat::Dictionary{{"lyricType", 1}});

    const auto model = twoRowModel();
    play("playPosition", 0, false);
    plat::Value answer{{"type", 4}};
    answer.set("model", plat::Value(plat::ObjectRef(model)));
    play("playLyric", std::move(answer));
    // The lyric change restyles the window for two rows when the loop is idle.
    settle();
    const auto lyric = controller->lyricView();
    ASSERT_TRUE(controller->lyricHandler()->downLyric());
    ASSERT_FALSE(lyric->showingTips());
    ASSERT_EQ(lyric->getLineWord(1).size(), 2u) << "the line and its translation";

    // Cold: lines measured, images rendered, draw objects made.
    {
        test::CountedAllocations cold(test::CountedAllocations::Scope::kThisThread);
        lyric->setPlayingTick(3100);
        EXPECT_GT(cold.count(), 0) << "a new line's images";
    }
    lyric->setPlayingTick(3101);
    ASSERT_EQ(lyric->drawProvider().getUsefulInfos().size(), 2u) << "two rows drawn";

    // The position reports as the window's driver hears them, 24 a second
    // through the second and third words.
    for (std::int64_t tick = 3102; tick < 5700; tick += 42) {
        const plat::Value position(tick);
        test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
        controller->lyricHandler()->notifyPlay("playPosition", position);
        EXPECT_EQ(allocations.count(), 0) << "at " << tick;
    }
}

}  // namespace desktop_lyric_allocation_test
