// The lyric settings panel on the headless view kit with the manual clock:
// the class queries, the set-up, colours and sizes stored without telling
// the page, the listener, the portrait buttons, and the font list with its
// pointer-driven close.

#include "LyricMenusFixture.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ZQBackgroundView.h"
#include "foundation/conveniences/ColorConveniences.h"
#include "foundation/conveniences/ScrollSwitch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/settings/FontCellView.h"
#include "lyrics/settings/FontFamilies.h"
#include "lyrics/settings/FontSelectingView.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/ScrollView.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/Image.h"
#include "platform/view/Pointer.h"
#include "platform/view/Popover.h"
#include "platform/view/TrackingArea.h"
#include "platform/view/ViewController.h"
#include "platform/view/ViewRenderer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace lyric_menus_test {
namespace {

// Two listeners are registered with one hub: `listener` records what the panel stores, and `page`,
// built with true, has to stay empty through those stores. Together they show that a choice in the
// panel reaches the lyric views but not the page.
class LyricSettingViewTest : public MenusTest {
protected:
    // The base set-up comes first, then the window and the listeners, so both listeners are
    // registered before a test opens a panel or stores a setting.
    void SetUp() override {
        MenusTest::SetUp();
        window = keyWindow({600, 500});
        listener = std::make_shared<SettingsListener>();
        page = std::make_shared<SettingsListener>(true);
        AppNotifyCenter::shared().addNotifyWithDelegate(listener);
        AppNotifyCenter::shared().addNotifyWithDelegate(page);
    }
    // A test that never calls openPanel leaves `panel` null, hence the check. The panel leaves the
    // window before the window closes, and the base class goes last, the reverse of the set-up.
    void TearDown() override {
        if (panel) panel->removeFromSuperview();
        panel.reset();
        window->close();
        MenusTest::TearDown();
    }

    /// A panel from its interface in the window, as the desktop window or
    /// the now-playing page holds it.
    void openPanel(bool withFontRow) {
        // The controller lives only inside this function; afterwards `panel` and the window's
        // content view hold the view. A failing ASSERT leaves this function, not the test that
        // called it, which then goes on with whatever `panel` holds.
        const auto controller = plat::instantiateFromInterface<plat::ViewController>(LyricSettingView::kInterfaceName);
        ASSERT_TRUE(controller);
        panel = std::dynamic_pointer_cast<LyricSettingView>(controller->view());
        ASSERT_TRUE(panel);
        // The font row must be chosen before the panel joins the window, because the panel's
        // height and its font button's action depend on the choice once settle() has run.
        panel->setShouldShowFontFamilySetting(withFontRow);
        panel->setFrameOrigin({50, 50});
        window->contentView()->addSubview(panel);
        settle();
    }

    // Picks the colours out of what `listener` heard, in the order heard and with repeats kept.
    // Entries under other keys, and "Lyric" entries without a string colour such as a stored size,
    // are left out.
    std::vector<std::string> storedColours() const {
        std::vector<std::string> found;
        for (const auto& [key, value] : listener->heard) {
            if (key == "Lyric" && value["color"].isString()) found.push_back(value["color"].stringRef());
        }
        return found;
    }

    std::shared_ptr<plat::Window> window;
    // Each openPanel call replaces this pointer, so a test that opens several panels removes the
    // old one from the window first.
    std::shared_ptr<LyricSettingView> panel;
    std::shared_ptr<SettingsListener> listener;
    // Tests clear `listener->heard` between steps but not this one, so a single stray notification
    // during a test, even from storeLyric, would fail its emptiness check.
    std::shared_ptr<SettingsListener> page;
};

TEST_F(LyricSettingViewTest, TheClassQueriesReadTheStoredLookWithTheirFallbacks) {
    struct Case {
        plat::Value color;
        int index;
    };
    // The match is exact about letter case: "4cf0ff" is swatch 2, yet "4CF0FF" falls through to 3.
    // Index 3 is thus both orange's own index and the answer for a colour that matches no swatch,
    // such as "123456".
    const Case colours[] = {{"43df91", 0}, {"FADA83", 1}, {"4cf0ff", 2}, {"ff9933", 3}, {"4CF0FF", 3}, {"123456", 3}};
    for (const auto& c : colours) {
        storeLyric(plat::Dictionary{{"color", c.color}});
        SCOPED_TRACE(c.color.stringRef());
        EXPECT_EQ(LyricSettingView::indexOfSelected(AppNotifyCenter::shared()), c.index);
        EXPECT_EQ(LyricSettingView::hexColorOfSelected(AppNotifyCenter::shared()), c.color.stringRef());
        EXPECT_EQ(LyricSettingView::colorOfSelected(AppNotifyCenter::shared()),
                  colorFromHexString(c.color.stringRef(), 0.9))
            << "the views draw in the stored colour even when no swatch matches";
    }
    storeLyric(plat::Dictionary{{"fontSize", 22}, {"fontFamily", "Noto Sans CJK SC"}});
    EXPECT_EQ(LyricSettingView::fontSizeOfSelected(AppNotifyCenter::shared()), 22);
    EXPECT_EQ(LyricSettingView::fontFamilyOfSelected(AppNotifyCenter::shared()), "Noto Sans CJK SC");
    // Values of the wrong type count as absent: a text size gives the fallback 16, and a numeric
    // family gives the fallback family.
    storeLyric(plat::Dictionary{{"fontSize", "big"}, {"fontFamily", 7}});
    EXPECT_EQ(LyricSettingView::fontSizeOfSelected(AppNotifyCenter::shared()), 16);
    EXPECT_EQ(LyricSettingView::fontFamilyOfSelected(AppNotifyCenter::shared()), "苹方-简");
}

TEST_F(LyricSettingViewTest, TheSetUpRunsAfterTheHolderChoseTheFontRow) {
    for (const bool withRow : {true, false}) {
        SCOPED_TRACE(withRow);
        openPanel(withRow);
        // The font row accounts for 41 points of height, 169 against 128. The next check makes
        // sure that this change of height leaves the origin where the holder put it.
        EXPECT_EQ(panel->frame().height(), withRow ? 169 : 128);
        EXPECT_EQ(panel->frame().origin, (plat::Point{50, 50}));
        EXPECT_EQ(panel->buttonOfFontSetting.lock()->isHidden(), !withRow);
        EXPECT_EQ(panel->titleOfFontSetting.lock()->isHidden(), !withRow);
        // Without the row the button is not just hidden: it gets no mouse action either, so a
        // hover has nothing to run.
        EXPECT_EQ(bool(panel->buttonOfFontSetting.lock()->mouseAction), withRow);
        EXPECT_TRUE(panel->wantsLayer());
        // The button's title drops the "-简" ending, while fontFamily() further down still answers
        // the full stored name.
        EXPECT_EQ(panel->buttonOfFontSetting.lock()->titleText(), "苹方");
        EXPECT_EQ(panel->fontSize(), 16);
        EXPECT_EQ(panel->fontFamily(), "苹方-简");
        EXPECT_EQ(panel->hexColor(), "4cf0ff");
        EXPECT_EQ(panel->indexOfColor(), 2);
        EXPECT_TRUE(panel->buttonOfBlue.lock()->isSelected());

        const auto green = panel->buttonOfGreen.lock();
        EXPECT_EQ(green->delegate.lock(), panel);
        // One swatch colour is drawn at three strengths: alpha 1.0 under the pointer, 0.3 while
        // disabled and 0.9 otherwise. Each state is undone before the next is set, so that every
        // check sees one state alone.
        green->setHover(true);
        EXPECT_EQ(green->stateColor(), colorFromHexString("43df91", 1.0));
        green->setHover(false);
        green->setEnabled(false);
        EXPECT_EQ(green->stateColor(), colorFromHexString("43df91", 0.3));
        green->setEnabled(true);
        EXPECT_EQ(green->stateColor(), colorFromHexString("43df91", 0.9));
        // The loop opens a second panel in the same window, so the first has to go before `panel`
        // is overwritten.
        panel->removeFromSuperview();
    }
}

TEST_F(LyricSettingViewTest, AClickedSwatchIsStoredForTheLyricViewsButNotThePage) {
    openPanel(true);
    const auto green = panel->buttonOfGreen.lock();
    // Converting to a null view gives window coordinates, which click() takes here. The extra 4
    // points move the click off the corner and into the button.
    click(*window, green->convertRectToView(green->bounds(), nullptr).origin + plat::Point{4, 4});
    EXPECT_EQ(LyricSettingView::hexColorOfSelected(AppNotifyCenter::shared()), "43df91");
    // The whole list is compared, so a click that stored its colour twice would fail as well as
    // one that stored a wrong colour.
    EXPECT_EQ(storedColours(), (std::vector<std::string>{"43df91"}));
    EXPECT_TRUE(page->heard.empty());
    EXPECT_TRUE(green->isSelected());
    for (const auto& other : {panel->buttonOfYellow, panel->buttonOfBlue, panel->buttonOfOrange}) {
        EXPECT_FALSE(other.lock()->isSelected());
    }
    EXPECT_EQ(panel->indexOfColor(), 0);

    // Calls the handler directly, without a pointer event. The hub is read at once, since the
    // store is immediate; settle() then lets the listener's refresh run, and the selection has to
    // survive it.
    panel->colorSelected(*panel->buttonOfOrange.lock());
    EXPECT_EQ(LyricSettingView::hexColorOfSelected(AppNotifyCenter::shared()), "ff9933");
    settle();
    EXPECT_TRUE(panel->buttonOfOrange.lock()->isSelected()) << "the listener's refresh keeps the panel's own choice";
    EXPECT_FALSE(panel->buttonOfGreen.lock()->isSelected());
}

TEST_F(LyricSettingViewTest, AStoredColourInOtherCaseSelectsOrange) {
    // Stored before the panel opens, so the selection made during set-up is what gets tested. The
    // letters are blue's colour in capitals, which the case-sensitive match does not accept as
    // blue.
    storeLyric(plat::Dictionary{{"color", "4CF0FF"}});
    openPanel(false);
    EXPECT_TRUE(panel->buttonOfOrange.lock()->isSelected());
    EXPECT_FALSE(panel->buttonOfBlue.lock()->isSelected());
}

TEST_F(LyricSettingViewTest, TheSizeRunsFrom15To41) {
    struct Case {
        std::int64_t from;
        bool up;
        std::int64_t to;
    };
    // Both ends are inclusive and the step is one: 16 goes down to 15 and 40 up to 41, while 15
    // down and 41 up stay where they are.
    const Case cases[] = {{16, false, 15}, {15, false, 15}, {40, true, 41}, {41, true, 41}, {20, true, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.up ? " up" : " down"));
        storeLyric(plat::Dictionary{{"fontSize", c.from}});
        openPanel(false);
        // Forgets what storing the start size and opening the panel made the listener hear, so
        // that the count below covers the button's step alone.
        listener->heard.clear();
        c.up ? panel->fontUpper() : panel->fontDowner();
        EXPECT_EQ(panel->fontSize(), c.to);
        EXPECT_EQ(LyricSettingView::fontSizeOfSelected(AppNotifyCenter::shared()), c.to);
        // A step that is stopped at a limit stores nothing: 15 down gives no notification, and 20
        // up gives exactly one.
        EXPECT_EQ(listener->heard.size(), c.from == c.to ? 0u : 1u);
        EXPECT_TRUE(page->heard.empty());
        panel->removeFromSuperview();
    }
}

TEST_F(LyricSettingViewTest, TheSizeButtonsAndPortraitButtonsAnswerClicks) {
    openPanel(false);
    // This local probe hides the fixture's `page` for the rest of the test. Adopted under the
    // portrait controller's name, it records the calls that the portrait buttons lead to.
    const auto page = std::make_shared<PortraitProbe>();
    ASSERT_TRUE(
        WindowManager::shared().adoptViewController(PortraitLyricActions::kControllerName, page, FrameType::View));
    // Clicks go in subview order, and the expected list of calls depends on that order;
    // rearranging the panel's subviews changes it. Hidden buttons and those without an action are
    // passed over.
    for (const auto& sub : panel->subviews()) {
        const auto button = std::dynamic_pointer_cast<PolymButton>(sub);
        if (!button || button->isHidden() || button->action().empty()) continue;
        click(*window, button->convertRectToView(button->bounds(), nullptr).origin + plat::Point{4, 4});
    }
    // The size buttons add nothing to this list. They are clicked too, but their effects cancel
    // out: 16 goes to 15 and back to 16.
    EXPECT_EQ(page->calls,
              (std::vector<std::string>{"offset -500", "offset 0", "offset 500", "mode 0", "mode 1", "mode 2"}));
    EXPECT_EQ(LyricSettingView::fontSizeOfSelected(AppNotifyCenter::shared()), 16) << "down then up";
    // The window manager is shared by the whole process, so the probe must be released here or it
    // would still be registered for later tests.
    WindowManager::shared().releaseAll();
}

TEST_F(LyricSettingViewTest, TheListenerFollowsOnlyLyricDictionaries) {
    openPanel(true);
    const auto font = panel->buttonOfFontSetting.lock();
    // Each of these two calls breaks one condition: the first has the right key but a plain
    // string, the second a dictionary under another key. Neither may touch the button's title.
    panel->notifyConfig("Lyric", plat::Value("fontFamily"));
    panel->notifyConfig("Base", plat::Dictionary{{"fontFamily", "x-简"}});
    settle();
    EXPECT_EQ(font->titleText(), "苹方");
    storeLyric(plat::Dictionary{{"fontFamily", "圆体-简"}});
    AppNotifyCenter::shared().updateValue(plat::Dictionary{{"fontFamily", "圆体-简"}}, "Lyric", HubValueKind::Settings,
                                          true, false);
    settle();
    EXPECT_EQ(font->titleText(), "圆体");
    EXPECT_EQ(panel->fontFamily(), "苹方-简") << "the panel keeps the family it was made with";
}

TEST_F(LyricSettingViewTest, AsAFloatMenuThePanelShowsItsPictureAndRefreshes) {
    openPanel(false);
    // Blue belongs to the default colour, so it starts out selected. Clearing it by hand while the
    // panel is hidden means that the selection seen later can only come from the refresh on
    // showing.
    panel->buttonOfBlue.lock()->setSelected(false);
    panel->setHidden(true);
    panel->animationShow(true, 0);
    settle();
    EXPECT_FALSE(panel->bgImageView.lock()->isHidden());
    EXPECT_TRUE(panel->buttonOfBlue.lock()->isSelected());
    panel->animationShow(false, 0);
    // Moves the manual clock on after hiding, while the panel still exists, before the tear-down
    // removes it.
    advance(1);
}

// ---- Font list ----

class FontListTest : public LyricSettingViewTest {
protected:
    // The pointer position outlives a test. It is moved away first, and a second is more than the
    // roughly 0.4 s the list needs to notice and close, so the list is gone before the panel is
    // removed.
    void TearDown() override {
        plat::setPointerLocation({0, 0});
        advance(1);
        LyricSettingViewTest::TearDown();
    }
    // Injects a real move event, which opens the list and also puts the pointer on the button.
    // setPointerLocation, used elsewhere in these tests, moves the pointer without an event, so
    // only a timed check can notice it.
    void hoverFontButton() { plat::EventInjector::mouseMoved(screenCentre(*panel->buttonOfFontSetting.lock())); }
    /// Lets time pass in small steps, so that each timer fires when due.
    void steps(double seconds) {
        // Repeated adding of 0.01 is inexact. Without the small allowance, a sum that fell just
        // short of `seconds` would add one step too many, which matters where the tests sit within
        // hundredths of a deadline.
        for (double done = 0; done < seconds - 1e-9; done += 0.01) advance(0.01);
    }
    // Null while no list is open, and null again once it has closed. It looks the list up afresh
    // on each call, so a test should call it again after time has passed.
    std::shared_ptr<FontSelectingView> list() const {
        const auto& popover = panel->popoverController();
        return popover ? std::dynamic_pointer_cast<FontSelectingView>(popover->contentViewController()->view())
                       : nullptr;
    }
};

TEST_F(FontListTest, HoveringTheFontButtonOpensTheListInAPopoverThatStaysOpen) {
    openPanel(true);
    hoverFontButton();
    const auto& popover = panel->popoverController();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isShown());
    // The usual reasons for a popover to close are all switched off; what closes this one is the
    // pointer leaving, as the next tests show.
    EXPECT_FALSE(popover->closesWhenApplicationResignsActive());
    EXPECT_FALSE(popover->closesWhenPopoverResignsKey());
    EXPECT_FALSE(popover->closesWhenEscapePressed());
    EXPECT_EQ(popover->animationType(), 1);
    EXPECT_EQ(popover->borderWidth(), 0);
    EXPECT_EQ(popover->color(), plat::Color::clear());
    ASSERT_TRUE(list());
    hoverFontButton();
    EXPECT_EQ(panel->popoverController(), popover) << "one list at a time";
}

TEST_F(FontListTest, TheListClosesAbout0_3SecondsAfterThePointerLeftOnlyIfItIsStillOutside) {
    openPanel(true);
    hoverFontButton();
    ASSERT_TRUE(list());
    // Into the list: it stays.
    plat::EventInjector::mouseMoved(screenCentre(*list()));
    steps(1);
    EXPECT_TRUE(panel->popoverController());

    // Away, then back before the hide fires: it stays.
    plat::setPointerLocation({5, 5});
    // Long enough for a check, due within 0.1 s, to see the pointer outside and start the 0.3 s
    // wait, but too short for that wait to end. The 0.5 s after the return then runs past the
    // moment the hide was due.
    steps(0.15);
    hoverFontButton();
    steps(0.5);
    EXPECT_TRUE(panel->popoverController());

    // Away for good: closed 0.3 s after the first check that saw it, which
    // comes within 0.1 s.
    plat::setPointerLocation({5, 5});
    // The list cannot close sooner than 0.3 s after the pointer left, so at 0.29 s it must still
    // be there. The next 0.12 s bring the total to 0.41 s, just past the latest moment, 0.1 + 0.3
    // s.
    steps(0.29);
    EXPECT_TRUE(panel->popoverController());
    steps(0.12);
    EXPECT_FALSE(panel->popoverController());
}

TEST_F(FontListTest, TheFontButtonsMarginsKeepTheList) {
    openPanel(true);
    const auto font = panel->buttonOfFontSetting.lock();
    const plat::Rect button = font->convertRectToView(font->bounds(), nullptr);
    struct Case {
        plat::Point at;
        bool kept;
    };
    // Pairs of points bracket each side margin: on the left 9 points out keeps the list and 11
    // does not, on the right 21 does and 23 does not. Above and below, 7 points out still counts
    // as on the button.
    const Case cases[] = {
        {{button.minX() - 9, button.midY()}, true},  {{button.minX() - 11, button.midY()}, false},
        {{button.maxX() + 21, button.midY()}, true}, {{button.maxX() + 23, button.midY()}, false},
        {{button.midX(), button.maxY() + 7}, true},  {{button.midX(), button.minY() - 7}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
        hoverFontButton();
        plat::setPointerLocation(window->convertPointToScreen(c.at));
        // Makes sure that a kept list is due to the button's margin and not to the list itself.
        // The list's bounds are grown by one point on each side, so a point on its very edge
        // counts as inside.
        const bool inList = list() && list()
                                          ->convertRectToView(list()->bounds(), nullptr)
                                          .insetBy(-1, -1)
                                          .contains(list()->window()->convertPointFromScreen(plat::pointerLocation()));
        ASSERT_FALSE(inList) << "the case must lie outside the list";
        advance(0.5);
        EXPECT_EQ(bool(panel->popoverController()), c.kept);
        // Sends the pointer away and lets the list close, so that the next case's hover opens a
        // new one and no case inherits the state of the last.
        plat::setPointerLocation({5, 5});
        advance(0.5);
    }
}

TEST_F(FontListTest, TheListOffersTheInstalledFamiliesAndStoresTheChoiceInFull) {
    storeLyric(plat::Dictionary{{"fontFamily", "Noto Serif CJK SC"}});
    openPanel(true);
    hoverFontButton();
    const auto fonts = list();
    ASSERT_TRUE(fonts);
    const auto& families = fonts->families();
    // Asks fontconfig's own command, so the expectation does not come from the code under test.
    // The loop then checks both ways: an installed family has to be listed, and a missing one must
    // not be.
    const std::string installed = test::runProcess({"fc-list", ":", "family"}).output;
    for (const auto& family : offeredFontFamilies()) {
        const bool listed = std::find(families.begin(), families.end(), family) != families.end();
        EXPECT_EQ(listed, installedPerFcList(installed, family)) << family;
    }
    // Rows are 26 points high and the list adds 30 around them, so three families give 108.
    EXPECT_EQ(fonts->frame().height(), double(families.size()) * 26 + 30);
    const auto table = fonts->tableView();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->numberOfRows(), int(families.size()));
    // The table sits two levels below its scroll view, with one view in between.
    const auto scroll = std::dynamic_pointer_cast<plat::ScrollView>(table->superview()->superview());
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->hasVerticalScroller());
    EXPECT_TRUE(disableScroll(*scroll));

    const auto serif = std::find(families.begin(), families.end(), "Noto Serif CJK SC");
    // Stops here if the family is missing, since `marked` would otherwise be one past the last
    // row.
    ASSERT_NE(serif, families.end()) << "scripts/setup installs fonts-noto-cjk";
    const int marked = int(serif - families.begin());
    for (int row = 0; row < table->numberOfRows(); ++row) {
        const auto cell = std::dynamic_pointer_cast<FontCellView>(table->viewAtRow(row));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->isSelected(), row == marked);
        EXPECT_EQ(cell->fontName(), displayNameOfFamily(families[std::size_t(row)]));
    }

    // Choosing the first row: marked in place, stored on the main queue.
    const auto rows = table->numberOfRows();
    // The click goes to the table's own window, not to the fixture's `window`, and the row's
    // rectangle is converted to that window's coordinates.
    click(*table->window(), table->convertRectToView(table->rectOfRow(0), nullptr).origin + plat::Point{4, 4});
    EXPECT_EQ(table->numberOfRows(), rows);
    EXPECT_TRUE(std::dynamic_pointer_cast<FontCellView>(table->viewAtRow(0))->isSelected());
    // Relies on the stored family not being the first row; if `marked` were 0, this would
    // contradict the line before it.
    EXPECT_FALSE(std::dynamic_pointer_cast<FontCellView>(table->viewAtRow(marked))->isSelected());
    EXPECT_EQ(fonts->indexOfSelected(), 0);
    // The marks change at once, but the hub does not have the new family until the main queue has
    // run, so this has to come before the checks below.
    settle();
    EXPECT_EQ(LyricSettingView::fontFamilyOfSelected(AppNotifyCenter::shared()), families.front());
    EXPECT_TRUE(page->heard.empty());
    EXPECT_EQ(panel->buttonOfFontSetting.lock()->titleText(), displayNameOfFamily(families.front()));
}

TEST_F(FontListTest, AStoredFamilyOutsideTheListMarksNoRow) {
    storeLyric(plat::Dictionary{{"fontFamily", "No Such Family"}});
    openPanel(true);
    hoverFontButton();
    ASSERT_TRUE(list());
    // With -1 there is no chosen row; the loop confirms that no cell is drawn as chosen either, so
    // a stored family that is missing does not fall back to the first row.
    EXPECT_EQ(list()->indexOfSelected(), -1);
    const auto table = list()->tableView();
    for (int row = 0; row < table->numberOfRows(); ++row) {
        EXPECT_FALSE(std::dynamic_pointer_cast<FontCellView>(table->viewAtRow(row))->isSelected());
    }
}

TEST_F(FontListTest, AFontMadeToCarryAnOfferedNameJoinsTheList) {
    openPanel(true);
    const std::size_t before = installedOfferedFontFamilies().size();
    // The name must not exist yet, or adding the font would not raise the count by one.
    ASSERT_FALSE(plat::Font::named("兰亭黑-简", 22));
    const test::TempDir folder;
    const auto renamed = folder / "renamed.ttf";
    const auto made =
        test::runProcess({"/usr/bin/python3", LYRIC_RENAME_FONT_SCRIPT,
                          "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", renamed.string(), "兰亭黑-简"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The null configuration means fontconfig's current one. Fonts added this way are seen by this
    // process alone, and nothing is installed on the machine.
    ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(renamed.c_str())));

    // The list is opened after the font was added, so its families are gathered at opening time
    // and not when the panel was made.
    hoverFontButton();
    const auto fonts = list();
    ASSERT_TRUE(fonts);
    EXPECT_EQ(fonts->families().size(), before + 1);
    EXPECT_EQ(fonts->frame().height(), double(before + 1) * 26 + 30);
    EXPECT_EQ(fonts->families().front(), "兰亭黑-简") << "the eight come first";
    const auto cell = std::dynamic_pointer_cast<FontCellView>(fonts->tableView()->viewAtRow(0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->fontName(), "兰亭黑");
    // Takes the added font out again, so that later tests in this process see the machine's own
    // fonts.
    FcConfigAppFontClear(nullptr);
}

// ---- Rows ----

class FontCellTest : public MenusTest {};

TEST_F(FontCellTest, ARowBrightensWhileChosenOrUnderThePointer) {
    const auto window = keyWindow({300, 200});
    const auto cell = FontCellView::create({20, 20, 150, 26});
    window->contentView()->addSubview(cell);
    cell->setFontName("圆体");
    EXPECT_EQ(cell->label()->stringValue(), "圆体");
    // Renders the cell before reading the colour, because the label's colour follows the state
    // when the cell is drawn; read without a render, it could still show the previous state.
    const auto alpha = [&] {
        plat::renderView(*cell, 1);
        return cell->label()->textColor().alpha;
    };
    EXPECT_NEAR(alpha(), 0.6, 1e-9);
    cell->setSelected(true);
    EXPECT_NEAR(alpha(), 1.0, 1e-9);
    cell->setSelected(false);
    EXPECT_NEAR(alpha(), 0.6, 1e-9);

    cell->updateTrackingAreas();
    const auto first = cell->trackingArea();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->options(), 0x83u);
    // `first` keeps the old area alive, so the new one cannot share its address and the inequality
    // proves a real replacement. Had the old area stayed attached, the cell would have two.
    cell->updateTrackingAreas();
    EXPECT_NE(cell->trackingArea(), first);
    EXPECT_EQ(cell->trackingAreas().size(), 1u) << "the old area is replaced";

    // The cell covers x 20 to 170 and y 20 to 46 in the window, so (60, 30) lies on it and the
    // later (60, 150) lies well above.
    plat::EventInjector::mouseMoved(window->convertPointToScreen({60, 30}));
    EXPECT_TRUE(cell->isHighlighted());
    EXPECT_NEAR(alpha(), 1.0, 1e-9);
    EXPECT_TRUE(cell->isCheckingPointer());
    advance(0.2);
    EXPECT_TRUE(cell->isHighlighted()) << "the pointer is still on it";
    // Gone without a move over the cell: the check clears the highlight.
    plat::setPointerLocation(window->convertPointToScreen({60, 150}));
    advance(0.06);
    EXPECT_FALSE(cell->isHighlighted());
    // The repeated check ends together with the highlight, so a row that is not highlighted does
    // no timed work.
    EXPECT_FALSE(cell->isCheckingPointer());
    EXPECT_NEAR(alpha(), 0.6, 1e-9);
    window->close();
}

}  // namespace
}  // namespace lyric_menus_test
