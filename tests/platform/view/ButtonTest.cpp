/*
 * Drives a push button with injected mouse events in a real window and checks highlighting, state
 * and action sending. The fixture makes the window key and the application active, then adds a
 * button whose target logs each "press:" it answers. Events go in as window points, and the tests
 * read the button's own state and the log.
 */
#include "WindowFixture.h"
#include "platform/controls/Button.h"

namespace {

using plat::Button;
using plat::EventInjector;
using test::WindowTest;

class Buttons : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = shown({0, 0, 200, 100});
        window->makeKeyAndOrderFront();
        plat::Application::shared().becomeActive();
        button->setAction("press:");
        button->setTarget(target);
        // Records who sent the action as well as that it came, so a wrong sender shows up as a
        // different string.
        target->answerAction("press:", [this](const plat::Object* sender) {
            log.push_back(sender == button.get() ? "sent" : "sent by other");
        });
        window->contentView()->addSubview(button);
    }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<Button> button = std::make_shared<Button>(plat::Rect{10, 10, 50, 20});
    std::shared_ptr<plat::Responder> target = std::make_shared<plat::Responder>();
    std::vector<std::string> log;
};

TEST_F(Buttons, HighlightsOnPressAndSendsOnAReleaseInside) {
    EventInjector::mouseDown({20, 20});
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_TRUE(log.empty());
    // The button covers x 10 to 60 and y 10 to 30, so this point is outside. The highlight follows
    // the pointer while the press is still tracked, and returns when it comes back in.
    EventInjector::mouseDragged({150, 80});
    EXPECT_FALSE(button->isHighlighted());
    EventInjector::mouseDragged({30, 20});
    EXPECT_TRUE(button->isHighlighted());
    EventInjector::mouseUp({30, 20});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(log, std::vector<std::string>{"sent"});

    EventInjector::mouseDown({20, 20});
    EventInjector::mouseUp({150, 80});  // released outside
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Buttons, TogglesFlipTheirStateAndDisabledButtonsDoNothing) {
    button->setButtonType(Button::Type::Toggle);
    EventInjector::mouseDown({20, 20});
    EventInjector::mouseUp({20, 20});
    EXPECT_EQ(button->state(), Button::kStateOn);
    // A click from code flips the state and sends the action just as a mouse click does, hence two
    // log entries.
    button->performClick();
    EXPECT_EQ(button->state(), Button::kStateOff);
    EXPECT_EQ(log.size(), 2u);
    button->setEnabled(false);
    button->performClick();
    EventInjector::mouseDown({20, 20});
    EventInjector::mouseUp({20, 20});
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(Buttons, WithoutTargetTheActionWalksTheChainAndTheMaskChoosesTheEvent) {
    // Being a Responder as well lets the window's delegate answer actions that reach it along the
    // chain.
    struct Delegate : plat::WindowDelegate, plat::Responder {};
    auto delegate = std::make_shared<Delegate>();
    int reached = 0;
    delegate->answerAction("press:", [&](const plat::Object*) { ++reached; });
    window->setDelegate(delegate);
    button->setTarget(nullptr);
    // The press itself now sends, so the release must not add a second call.
    button->setSendActionOn(plat::kSendOnLeftMouseDown);
    EventInjector::mouseDown({20, 20});
    EXPECT_EQ(reached, 1);
    EventInjector::mouseUp({20, 20});
    EXPECT_EQ(reached, 1);
    // sendAction() reports false when the chain ends without anyone answering.
    button->setAction("nobodyAnswers:");
    EXPECT_FALSE(button->sendAction());
}

}  // namespace
