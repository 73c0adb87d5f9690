/*
 * Checks when view controllers load their views, when they are told of appearing and layout, and
 * how they join the responder chain and parent controllers. Controllers and views write each
 * callback into one shared journal, and the tests compare it as a sequence. An interface builder
 * registered under "Portrait" for the length of each test supplies the views to load.
 */
#include "WindowFixture.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/ViewController.h"
#include "platform/view/WindowController.h"

#include <algorithm>

namespace {

using plat::ObjectRef;
using plat::View;
using plat::ViewController;
using test::WindowTest;

// One list for controllers, views and the builder, so their calls can be ordered against each
// other. It outlives a single test, so SetUp clears it.
std::vector<std::string>& journal() {
    static std::vector<std::string> entries;
    return entries;
}

class LoggingController : public ViewController {
public:
    using ViewController::ViewController;
    std::shared_ptr<View> titleLabel;  // an outlet
    void viewDidLoad() override { journal().push_back("didLoad"); }
    void viewWillAppear() override { journal().push_back("willAppear"); }
    void viewDidAppear() override { journal().push_back("didAppear"); }
    void viewWillDisappear() override { journal().push_back("willDisappear"); }
    void viewDidDisappear() override { journal().push_back("didDisappear"); }
    void viewDidLayout() override { journal().push_back("didLayout"); }
    void awakeFromNib() override { journal().push_back("awake controller"); }
};

class NamedView : public View {
public:
    NamedView(std::string name) : name_(std::move(name)) {}
    void awakeFromNib() override { journal().push_back("awake " + name_); }

private:
    std::string name_;
};

/// The interface "Portrait": a root view holding a label, wired to its owner.
class PortraitBuilder : public plat::InterfaceBuilder {
public:
    // The order of the returned list is the order in which the objects awake: root, then label.
    // Another kind of owner, or none, makes the cast null and the outlet is simply not set.
    std::vector<ObjectRef> build(const ObjectRef& owner) override {
        journal().push_back("build");
        auto root = std::make_shared<NamedView>("root");
        auto label = std::make_shared<NamedView>("label");
        root->addSubview(label);
        if (auto controller = std::dynamic_pointer_cast<LoggingController>(owner)) controller->titleLabel = label;
        return {root, label};
    }
};

class Controllers : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        journal().clear();
        // The registry is shared by the process, so TearDown takes the name out again.
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass<PortraitBuilder>("Portrait");
    }
    void TearDown() override {
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass("Portrait");
        WindowTest::TearDown();
    }
};

TEST_F(Controllers, ViewLoadsLazilyFromItsInterfaceAndAwakesInOrder) {
    auto controller = std::make_shared<LoggingController>("Portrait");
    EXPECT_FALSE(controller->isViewLoaded());
    // The first call to view() loads the interface. The outlet is set during "build", so it is
    // ready by the time viewDidLoad runs.
    const auto view = controller->view();
    EXPECT_EQ(journal(), (std::vector<std::string>{"build", "awake root", "awake label", "didLoad"}));
    EXPECT_EQ(controller->titleLabel->superview(), view);
    // The second call returns the same view and does not load again.
    EXPECT_EQ(controller->view(), view);  // once
    EXPECT_EQ(view->nextResponder(), controller);

    // A name with no builder still yields a usable view, while loadInterface() itself reports an
    // empty list.
    auto missing = std::make_shared<LoggingController>("NoSuchInterface");
    EXPECT_NE(missing->view(), nullptr);  // a plain view
    EXPECT_TRUE(plat::loadInterface("NoSuchInterface").empty());
}

TEST_F(Controllers, WindowTellsItsControllerOfAppearingAndLayout) {
    auto windowController = std::make_shared<plat::WindowController>();
    windowController->setWindow(plat::Window::create({0, 0, 100, 100}, plat::kWindowStyleTitled));
    auto controller = std::make_shared<LoggingController>();
    windowController->setContentViewController(controller);
    EXPECT_EQ(windowController->window()->contentView(), controller->view());
    // Drops the "didLoad" written when the controller's view was loaded above, leaving the
    // window's calls alone to be compared.
    journal().clear();
    windowController->showWindow();
    EXPECT_TRUE(windowController->window()->isKeyWindow());
    // Forces the layout now, so "didLayout" falls between appearing and closing without a turn of
    // the run loop.
    windowController->window()->layoutIfNeeded();
    windowController->close();
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"willAppear", "didAppear", "didLayout", "willDisappear", "didDisappear"}));
    // The chain: content view → controller → frame view → window.
    EXPECT_EQ(controller->nextResponder(), windowController->window()->frameView());
    EXPECT_EQ(windowController->window()->frameView()->nextResponder(), windowController->window());
}

TEST_F(Controllers, TheDisplayCycleTellsOfLayoutOnlyWhenSomethingWasLaidOut) {
    auto windowController = std::make_shared<plat::WindowController>();
    windowController->setWindow(plat::Window::create({0, 0, 100, 100}, plat::kWindowStyleTitled));
    const auto window = windowController->window();
    windowController->setContentViewController(std::make_shared<LoggingController>());
    windowController->showWindow();
    // Lets the layout caused by showing the window happen before the journal is cleared, so that
    // the count starts from rest.
    plat::RunLoop::main().runOnce();
    const auto layouts = [] { return std::count(journal().begin(), journal().end(), "didLayout"); };
    journal().clear();

    for (int pass = 0; pass < 100; ++pass) plat::RunLoop::main().runOnce();
    EXPECT_EQ(layouts(), 0) << "idle passes lay nothing out";

    window->setContentSize({120, 90});
    // The second pass shows that the one layout does not mark the window for another.
    plat::RunLoop::main().runOnce();
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(layouts(), 1) << "a size change lays out once";
    windowController->close();
}

TEST_F(Controllers, ChildControllersMoveBetweenParents) {
    auto a = std::make_shared<ViewController>();
    auto b = std::make_shared<ViewController>();
    auto child = std::make_shared<ViewController>();
    a->addChildViewController(child);
    // Adding the child to a second parent takes it from the first, so a controller has one parent
    // at a time.
    b->addChildViewController(child);
    EXPECT_TRUE(a->childViewControllers().empty());
    EXPECT_EQ(child->parentViewController(), b);
    child->removeFromParentViewController();
    EXPECT_TRUE(b->childViewControllers().empty());
}

}  // namespace
