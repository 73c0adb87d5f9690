// The singer list of the now-playing page: its height, the records its
// rows take when the main loop is idle, the round avatars loaded from the
// lookup server, and the road from the singer line through the popover to
// the page's singer action.

#include "CloudLookupServer.h"
#include "PortraitPageFixture.h"

#include "lyrics/settings/LyricSettingPopover.h"
#include "lyrics/settings/LyricSettingView.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/FfmpegImages.h"
#include "platform/graphics/Image.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/Popover.h"
#include "platform/view/ViewController.h"
#include "player/playback/PlayingInfo.h"
#include "service/WaySamples.h"
#include "support/Wait.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/SingerListPopover.h"
#include "views/portrait/SingerSelectView.h"
#include "views/portrait/SingerSelectViewCell.h"
#include "views/portrait/SingerTextField.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using plat::Rect;
using plat::Value;

// Serves avatars from a local lookup server and takes the singers from the shared playing info, so
// a test sees the whole way from an address in a record to the image in a row. The list can be
// built alone with makeList or opened from the page.
class SingerSelectViewTest : public test::PortraitPageTest {
protected:
    void SetUp() override {
        PortraitPageTest::SetUp();
        // Each test asks for avatars under a path with its own name, so anything kept by address
        // from another test cannot stand in for a load. avatarRequests recognises its requests by
        // this prefix.
        folder = std::string("/a/") + testing::UnitTest::GetInstance()->current_test_info()->name();
        test::writeFfmpegImage("color=c=red:s=40x40", server.folder() / "red.png");
        // The scripted names end in _100 because the rows put 100 in place of {size}. One address
        // serves the red picture and the other fails with 404.
        server.setScripts(Value{{folder + "/red_100.png", Value{{"file", "red.png"}}},
                                {folder + "/none_100.png", Value{{"status", 404}}}});
    }
    void TearDown() override {
        // The playing info outlives the fixture, so its singers are emptied before the page is
        // taken down.
        setSingers({});
        PortraitPageTest::TearDown();
    }

    /// The main loop idles often enough for every row's task: one runs at each idle turn.
    void idleTurns() {
        // Twelve turns are more than the longest list here, which has seven rows. Advancing by 0
        // runs the loop without moving the time.
        for (int turn = 0; turn < 12; ++turn) advance(0);
    }
    static void setSingers(plat::Array singers) {
        const auto& info = PlayingInfo::shared();
        // The playing info is itself the lock that guards its fields, and it is held while the
        // list is replaced.
        const std::lock_guard lock(*info);
        info->singers = std::move(singers);
    }
    // The list is the view of a controller built from the interface. The controller is let go on
    // return, while the view lives on through the returned pointer. A failed build gives null,
    // which the tests assert against.
    static std::shared_ptr<SingerSelectView> makeList() {
        const auto controller = plat::instantiateFromInterface<plat::ViewController>(SingerSelectView::kInterfaceName);
        return controller ? std::dynamic_pointer_cast<SingerSelectView>(controller->view()) : nullptr;
    }
    // Gives null when the table has no view at that row or the view is of another type.
    static std::shared_ptr<SingerSelectViewCell> row(const SingerSelectView& list, int index) {
        return std::dynamic_pointer_cast<SingerSelectViewCell>(list.tableView()->viewAtRow(index));
    }
    /// The avatar addresses asked for (each is probed before it is loaded).
    std::set<std::string> avatarRequests() const {
        // A set, so that the probe and the load of one address count once.
        std::set<std::string> paths;
        for (const auto& request : server.requests()) {
            const std::string path = request["path"].toString();
            if (path.rfind(folder, 0) == 0) paths.insert(path);
        }
        return paths;
    }

    std::string folder;
    const test::ScopedAckEntity entity;
    test::CloudLookupServer server;
    // Takes its address from the server, so it has to be declared after it; it is also undone
    // before the server goes.
    const test::ScopedDownloadConfig config{{{"NetworkOptionDownloadPortrait", server.url("")}}};
};

TEST_F(SingerSelectViewTest, ExactlyTwoSingersMakeTheList108High) {
    // One and three singers keep the usual height, so the special case is exactly two, not "two or
    // fewer" or "two or more".
    const struct {
        std::size_t singers;
        double height;
    } cases[] = {{1, SingerSelectView::kHeight}, {2, 108}, {3, SingerSelectView::kHeight}};
    for (const auto& c : cases) {
        const auto list = makeList();
        ASSERT_TRUE(list);
        // The odd origin and the remembered width show that setting the singers changes nothing of
        // the frame but its height.
        list->setFrameOrigin({7, 9});
        const double width = list->frame().width();
        list->setSingers(plat::Array(c.singers, Value{{"name", "S"}}));
        EXPECT_EQ(list->frame(), (Rect{7, 9, width, c.height})) << c.singers;
        EXPECT_EQ(list->tableView()->numberOfRows(), static_cast<int>(c.singers)) << c.singers;
        EXPECT_EQ(list->tableView()->backgroundColor(), plat::Color::clear());
    }
}

TEST_F(SingerSelectViewTest, RowsTakeTheirRecordWhenIdleAndAReusedRowNeverShowsItsOldOne) {
    const auto list = makeList();
    ASSERT_TRUE(list);
    list->setSingers({Value{{"name", "A"}}, Value{{"name", "B"}}, Value{{"name", "C"}}});
    ASSERT_TRUE(row(*list, 0));
    // The row view exists as soon as the singers are set, but its record is handed over by a task
    // that waits for an idle turn.
    EXPECT_TRUE(row(*list, 0)->singerInfo().isAbsent()) << "before the loop is idle";
    EXPECT_EQ(row(*list, 0)->identifier(), "customCellView");
    // The list changes before the first records land.
    list->setSingers({Value{{"name", "X"}}, Value{{"name", "Y"}}});
    // The tasks for A, B and C may still be waiting when these turns run. They must not write into
    // the rows of X and Y, and the one for C has no row left at all.
    idleTurns();
    ASSERT_EQ(list->tableView()->numberOfRows(), 2);
    EXPECT_EQ(row(*list, 0)->titleView()->stringValue(), "X");
    EXPECT_EQ(row(*list, 1)->titleView()->stringValue(), "Y");
    EXPECT_EQ(row(*list, 1)->singerInfo(), (Value{{"name", "Y"}}));
}

TEST_F(SingerSelectViewTest, RowsShowTheNameInWhiteAndTheAvatarClippedRoundOrTheDefault) {
    const auto list = makeList();
    ASSERT_TRUE(list);
    // Of these addresses just the first and the 404 one lead to the server; the other rows have to
    // stay with the default picture. A record that is no dictionary, or a name that is no text,
    // gives an empty title and must not upset the rows around it.
    const struct {
        const char* name;
        Value record;
        std::string title;
        bool loaded;
    } cases[] = {
        {"a served avatar", Value{{"name", "Red"}, {"sizable_avatar", server.url(folder + "/red_{size}.png")}}, "Red",
         true},
        {"no address", Value{{"name", "None"}}, "None", false},
        {"the bare size", Value{{"name", "Tiny"}, {"sizable_avatar", "{size}"}}, "Tiny", false},
        {"a local file", Value{{"name", "Local"}, {"sizable_avatar", "file:///etc/hostname"}}, "Local", false},
        {"a failed load", Value{{"name", "Gone"}, {"sizable_avatar", server.url(folder + "/none_{size}.png")}}, "Gone",
         false},
        {"no dictionary", Value(5), "", false},
        {"a name that is no text", Value{{"name", 7}}, "", false},
    };
    plat::Array records;
    for (const auto& c : cases) records.push_back(c.record);
    list->setSingers(records);
    idleTurns();
    // Rows are compared with this very image object, so a row that kept the default is told from
    // one that loaded a similar picture.
    const auto fallback = plat::Image::named("defaultAvator");
    ASSERT_TRUE(fallback) << "the default avatar is shipped";
    const auto served = row(*list, 0);
    // Avatars arrive through the main loop in real time. The wait needs both conditions: the red
    // picture in its row, and the failing address asked for, since that failure leaves no mark on
    // its row.
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] { return served->avatarImageView()->image() != fallback && avatarRequests().size() == 2; },
        test::scaled(30s)));
    // The condition is never met, so the loop runs for the full 300 ms. That gives a late answer
    // time to show up in a row where it does not belong.
    plat::RunLoop::main().runUntil([] { return false; }, 300ms);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto cell = row(*list, static_cast<int>(i));
        EXPECT_EQ(cell->titleView()->stringValue(), cases[i].title) << cases[i].name;
        EXPECT_EQ(cell->titleView()->textColor(), plat::Color::white()) << cases[i].name;
        // The served row is left out here and has its pixels checked below.
        if (!cases[i].loaded) {
            EXPECT_EQ(cell->avatarImageView()->image(), fallback) << cases[i].name;
        }
    }
    const auto round = served->avatarImageView()->image();
    ASSERT_TRUE(round);
    {
        test::PixelCheck check(*round, "round-avatar");
        // The centre keeps the opaque red of the source picture, while a pixel next to the corner
        // is fully transparent because the circle leaves it out.
        check.expect(round->pixelWidth() / 2, round->pixelHeight() / 2, 0xFFFF0000, 8);
        check.expect(1, 1, 0x00000000, 8);
    }
    // Exactly these two were requested under the test's path, both with the size filled in.
    EXPECT_EQ(avatarRequests(), (std::set<std::string>{folder + "/none_100.png", folder + "/red_100.png"}));
    // The size is put in at both places where the address has {size}, not just the first.
    EXPECT_EQ(SingerSelectViewCell::avatarAddress(Value{{"sizable_avatar", "http://h/{size}/a_{size}.jpg"}}),
              "http://h/100/a_100.jpg");
}

TEST_F(SingerSelectViewTest, TheSingerLineOfSeveralSingersOpensTheListAndARowOpensThatSingersPage) {
    const plat::Array singers{Value{{"author_name", "A"}, {"name", "A"}, {"id", 1}},
                              Value{{"author_name", "B"}, {"name", "B"}, {"id", 2}}};
    // The singers are set before the page is built, so the page starts with both of them.
    setSingers(singers);
    const auto controller = shownPage();
    const auto label = controller->labelOfSingerName.lock();
    // Runs the label's click handler directly, without a mouse event.
    label->clickedBlock(*label);
    const auto popover = controller->popoverControllerOfSingers();
    ASSERT_TRUE(popover && popover->isShown());
    EXPECT_TRUE(popover->closesWhenEscapePressed());
    EXPECT_TRUE(popover->closesWhenPopoverResignsKey());
    EXPECT_TRUE(popover->closesWhenApplicationResignsActive());
    EXPECT_EQ(popover->animationType(), 1);
    EXPECT_EQ(popover->borderWidth(), 0);
    EXPECT_NEAR(popover->color().alpha, 0.73, 1e-9);
    EXPECT_FALSE(popover->window()->isOpaque());
    // Beside the singer line, on its right.
    const Rect line = label->convertRectToView(label->bounds(), nullptr);
    EXPECT_GE(popover->window()->frame().minX(), window->convertPointToScreen({line.maxX(), 0}).x - 1);
    const auto list = std::dynamic_pointer_cast<SingerSelectView>(popover->contentViewController()->view());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->frame().height(), 108);
    // Without these turns the rows would have no record yet, and the title checked below would not
    // be there.
    idleTurns();

    // A press and a release on the second row, as the popover's window gets them.
    const auto second = row(*list, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->titleView()->stringValue(), "B");
    const Rect onRow = second->convertRectToView(second->bounds(), nullptr);
    // Drops what opening the page and the list had reported, so that what remains comes from the
    // click.
    shell->calls.clear();
    // Kept in a local because the release closes the popover while the event still refers to this
    // window.
    const auto shownIn = popover->window();
    plat::Event click;
    click.window = shownIn;
    click.locationInWindow = {onRow.midX(), onRow.midY()};
    click.type = plat::EventType::LeftMouseDown;
    shownIn->sendEvent(click);
    EXPECT_EQ(list->tableView()->selectedRow(), -1) << "a press never selects a row";
    click.type = plat::EventType::LeftMouseUp;
    shownIn->sendEvent(click);
    EXPECT_FALSE(popover->isShown());
    // The click ends in one call to the shell, carrying the whole record of the clicked singer and
    // not just its name or row.
    EXPECT_EQ(shell->calls, std::vector<std::string>{"notifyToDo 4"});
    ASSERT_EQ(shell->toDoData.size(), 1u);
    EXPECT_EQ(shell->toDoData.back(), singers[1]);
}

TEST_F(SingerSelectViewTest, TheSingerLineOnlyClosesTheOpenLyricSettings) {
    // The settings view is built from an interface, so that has to be registered before the page
    // opens it.
    LyricSettingView::registerInterfaces(hub(), WindowManager::shared());
    setSingers({Value{{"author_name", "A"}}, Value{{"author_name", "B"}}});
    const auto controller = shownPage();
    controller->lyricsettingButtonDidClicked();
    const auto settings = controller->settingPopover();
    ASSERT_TRUE(settings && settings->popoverController());
    const auto label = controller->labelOfSingerName.lock();
    // The first click is spent on closing the settings. The list opens on the second one, when no
    // settings are in the way.
    label->clickedBlock(*label);
    EXPECT_FALSE(settings->popoverController()) << "the settings stayed open";
    EXPECT_EQ(controller->popoverControllerOfSingers(), nullptr) << "the list opened too";
    label->clickedBlock(*label);
    ASSERT_TRUE(controller->popoverControllerOfSingers());
    EXPECT_TRUE(controller->popoverControllerOfSingers()->isShown());
    // Closed here so that no popover is left open when the page is taken down.
    controller->popoverControllerOfSingers()->close();
}

}  // namespace

namespace {

TEST_F(SingerSelectViewTest, TheSingerListPopoverListsTheSongsSingersAndReplacesTheOneShown) {
    setSingers({Value{{"author_name", "A"}, {"name", "A"}, {"id", 1}},
                Value{{"author_name", "B"}, {"name", "B"}, {"id", 2}},
                Value{{"author_name", "C"}, {"name", "C"}, {"id", 3}}});
    const auto anchor = std::make_shared<plat::View>(Rect{100, 100, 80, 24});
    window->contentView()->addSubview(anchor);
    SingerListPopover singers{PlayingInfo::shared()};
    EXPECT_FALSE(singers.popover());
    singers.show(anchor);
    // Held by the test so that it can still be asked whether it is shown after the second show has
    // replaced it.
    const auto first = singers.popover();
    ASSERT_TRUE(first && first->isShown());
    const auto list = std::dynamic_pointer_cast<SingerSelectView>(first->contentViewController()->view());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tableView()->numberOfRows(), 3);
    EXPECT_FALSE(first->window()->isOpaque());

    // The same anchor again: the open list is not kept or toggled but closed, and a new one takes
    // its place.
    singers.show(anchor);
    ASSERT_TRUE(singers.popover());
    EXPECT_NE(singers.popover(), first);
    EXPECT_FALSE(first->isShown()) << "one list at a time";
    EXPECT_TRUE(singers.popover()->isShown());
    singers.popover()->close();
    // Runs the row tasks that are still waiting, so that none is left for the next test.
    idleTurns();
}

}  // namespace
