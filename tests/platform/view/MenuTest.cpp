/*
 * Tests menus from the outside: key equivalents, automatic enabling and pop-ups. An injected key
 * press is tried against the main menu installed by setMainMenuWith, and what no enabled item
 * takes ends up in the log of the focused RecordingView. Items are enabled by finding someone who
 * answers their action, or by asking a validating target. The chooser and the main menu outlive a
 * test, so the fixture clears both.
 */
#include "WindowFixture.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/Menu.h"

namespace {

using plat::Menu;
using plat::MenuItem;
using test::RecordingView;
using test::WindowTest;

class MenuTest : public WindowTest {
protected:
    void TearDown() override {
        // The chooser is static and the main menu hangs on the shared application, so either would
        // leak into the next test. The pop-up test's chooser also captures that test's locals by
        // reference.
        Menu::setChooser(nullptr);
        plat::Application::shared().setMainMenu(nullptr);
        WindowTest::TearDown();
    }

    /// A view that has the keys: the first responder of a shown key window.
    std::shared_ptr<RecordingView> focusedView() {
        // The member holds the window past this call, since the caller is handed just the view.
        window_ = shown({0, 0, 100, 100});
        window_->makeKeyAndOrderFront();
        auto field = std::make_shared<RecordingView>(plat::Rect{0, 0, 10, 10});
        window_->contentView()->addSubview(field);
        window_->makeFirstResponder(field);
        return field;
    }
    /// Makes `menu` the one menu of the main menu.
    static void setMainMenuWith(const std::shared_ptr<Menu>& menu) {
        // The real menu sits one level down, as the submenu of a titled item, so key equivalents
        // have to be searched for in submenus.
        auto top = std::make_shared<MenuItem>(menu->title());
        top->setSubmenu(menu);
        auto main = std::make_shared<Menu>();
        main->addItem(top);
        plat::Application::shared().setMainMenu(main);
    }

    // Leaves the target unset, so the action is looked for along the responder chain until a test
    // calls setTarget.
    std::shared_ptr<MenuItem> item(const std::string& title, const std::string& action, const std::string& key = {}) {
        auto i = std::make_shared<MenuItem>(title);
        i->setAction(action);
        i->setKeyEquivalent(key);
        return i;
    }

private:
    std::shared_ptr<plat::Window> window_;
};

TEST_F(MenuTest, KeyEquivalentsComeBeforeTheFirstResponder) {
    const auto field = focusedView();
    std::vector<std::string> performed;
    // The sender is the menu item itself, which is what makes the static_cast valid.
    field->answerAction("copy:", [&](const plat::Object* sender) {
        performed.push_back("copy by " + static_cast<const MenuItem*>(sender)->title());
    });
    auto edit = std::make_shared<Menu>("Edit");
    edit->addItem(item("Copy", "copy:", "c"));
    edit->addItem(item("Paste", "paste:", "v"));  // no one answers: disabled
    setMainMenuWith(edit);

    // The first press is used up by Copy, so the field logs nothing for it. The second matches a
    // disabled item and goes on to the field as "key v", followed by the plain "key c".
    plat::EventInjector::keyDown(8, "c", plat::kCommandKeyMask);
    plat::EventInjector::keyDown(9, "v", plat::kCommandKeyMask);
    plat::EventInjector::keyDown(8, "c");  // without the modifier it is typing
    EXPECT_EQ(performed, std::vector<std::string>{"copy by Copy"});
    EXPECT_EQ(field->log, (std::vector<std::string>{"key v", "key c"}));
    // The test does not call update() itself; the item was disabled by the menu's own validation.
    EXPECT_FALSE(edit->items()[1]->isEnabled());
}

TEST_F(MenuTest, AnItemThatNamesAKeyCodeMatchesItAndNotTheCharacters) {
    const auto field = focusedView();
    std::vector<std::string> performed;
    field->answerAction("next:", [&](const plat::Object*) { performed.emplace_back("next"); });
    field->answerAction("help:", [&](const plat::Object*) { performed.emplace_back("help"); });
    auto controls = std::make_shared<Menu>("Controls");
    // The right arrow types nothing; the function keys share one character.
    auto next = item("Next", "next:", "\x1d");
    // Once a key code is set it replaces the character test: key 124 matches below with no
    // characters at all, while key 123 with "\x1d" does not.
    next->setKeyEquivalentKeyCode(124);
    controls->addItem(next);
    auto help = item("Help", "help:", "\x10");
    help->setKeyEquivalentKeyCode(122);
    // An item expects the command key unless told otherwise, as Copy does above. Zero makes the
    // bare key match.
    help->setKeyEquivalentModifierMask(0);
    controls->addItem(help);
    setMainMenuWith(controls);

    plat::EventInjector::keyDown(124, "", plat::kCommandKeyMask);
    plat::EventInjector::keyDown(120, "", 0);  // F2: another key with the same character
    plat::EventInjector::keyDown(122, "", 0);
    plat::EventInjector::keyDown(123, "\x1d", plat::kCommandKeyMask);  // the characters alone do not match
    EXPECT_EQ(performed, (std::vector<std::string>{"next", "help"}));
    // The two logged keys are 120 and 123.
    EXPECT_EQ(field->log.size(), 2u) << "the unmatched keys reach the first responder";
}

TEST_F(MenuTest, ValidationThroughTheTargetWhenAutoEnabling) {
    // Answering "act:" alone would enable both items, so the difference between them has to come
    // from validateMenuItem.
    struct Target : plat::Responder, plat::MenuItemValidation {
        bool validateMenuItem(const MenuItem& i) override { return i.tag() != 2; }
    };
    auto target = std::make_shared<Target>();
    target->answerAction("act:", [](const plat::Object*) {});
    Menu menu;
    for (int tag : {1, 2}) {
        auto i = item("t", "act:");
        i->setTag(tag);
        i->setTarget(target);
        menu.addItem(i);
    }
    menu.addItem(MenuItem::separatorItem());
    menu.update();
    EXPECT_TRUE(menu.itemWithTag(1)->isEnabled());
    EXPECT_FALSE(menu.itemWithTag(2)->isEnabled());
    // With automatic enabling off, update() must keep the state set by hand, although the target
    // would still refuse tag 2.
    menu.setAutoenablesItems(false);
    menu.itemWithTag(2)->setEnabled(true);
    menu.update();
    EXPECT_TRUE(menu.itemWithTag(2)->isEnabled());
}

TEST_F(MenuTest, PopUpSendsTheChosenActionBeforeReturningAndRunsTrackingMode) {
    auto window = shown({100, 100, 100, 100});
    auto view = std::make_shared<plat::View>(plat::Rect{10, 20, 50, 50});
    window->contentView()->addSubview(view);
    auto target = std::make_shared<plat::Responder>();
    std::vector<std::string> log;
    target->answerAction("pick:", [&](const plat::Object*) { log.push_back("action"); });
    auto menu = std::make_shared<Menu>();
    auto picked = item("Pick", "pick:");
    picked->setTarget(target);
    menu->addItem(picked);

    bool trackingTimerFired = false;
    auto timer = plat::RunLoopTimer::create(std::chrono::nanoseconds(0), false,
                                            [&](plat::RunLoopTimer&) { trackingTimerFired = true; });
    // The timer is due at once but registered for event tracking alone, so the plain runOnce()
    // must leave it waiting. It fires when the pop-up runs the loop in that mode.
    plat::RunLoop::main().addTimer(timer, plat::RunLoopMode::EventTracking);
    plat::RunLoop::main().runOnce();
    EXPECT_FALSE(trackingTimerFired);

    EXPECT_FALSE(menu->popUpMenuPositioningItem(nullptr, {5, 5}, view.get()));  // default: dismissed
    EXPECT_TRUE(trackingTimerFired);
    EXPECT_TRUE(log.empty());
    // The point (5, 5) in a view placed at (10, 20) gives (15, 25). The window's own origin of
    // (100, 100) is not added, so this is a window location and not a screen one.
    EXPECT_EQ(menu->lastPopUpLocation(), (plat::Point{15, 25}));

    // Plays the user's part: it is given the open menu and returns the item to pick.
    Menu::setChooser([&](Menu& m) {
        log.push_back("chosen");
        return m.items().front();
    });
    EXPECT_TRUE(menu->popUpMenuPositioningItem(nullptr, {5, 5}, view.get()));
    log.push_back("returned");
    EXPECT_EQ(log, (std::vector<std::string>{"chosen", "action", "returned"}));

    // The chooser is still set, so the false result comes from the disabled item and not from a
    // dismissal.
    picked->setTarget(nullptr);  // no one on the chain answers: disabled, nothing sent
    EXPECT_FALSE(menu->popUpContextMenu(plat::Event{}, view.get()));
}

}  // namespace
