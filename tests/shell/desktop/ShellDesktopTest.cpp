/*
 * Runs WindowManager against live GTK windows and checks the modal and transient state it leaves
 * on them. One view controller class is registered under two names; the first is shown as a plain
 * child, the second as a modal over it, and then the modal is closed. Mapping takes effect some
 * time after the call that asks for it, so the test polls for it with runUntil before reading GTK
 * properties.
 */
#include "platform/app/ClassRegistry.h"
#include "platform/desktop/DesktopWindowSystem.h"
#include "platform/view/WindowController.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"

#include <gtest/gtest.h>

// What only a real desktop shows of the registry's windows: how a modal
// child is held over its parent.

namespace {

class DesktopProbe : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 240, 160})); }
};

// False also when there is no GtkWindow behind the window, so a wait for unmapping ends in either
// case.
bool mapped(const plat::Window& window) {
    GtkWindow* gtk = desktoptest::gtkWindowOf(window);
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

}  // namespace

TEST(ShellDesktop, ModalChildIsHeldOverItsParentAndLetGoOnClose) {
    desktoptest::backend();
    plat::ClassRegistry<plat::Responder>::shared().registerClass<DesktopProbe>("DesktopProbe");
    // The modal is shown over a parent given by registered name, so the class needs a second name
    // to tell parent from child.
    plat::ClassRegistry<plat::Responder>::shared().registerClass<DesktopProbe>("DesktopMain");
    const auto registry = WindowManager::create();
    registry->setFrameTypeStoryBoard({"", "Content"});

    const auto parent = registry->viewController("DesktopMain", FrameType::ContentWindow);
    ASSERT_NE(parent, nullptr);
    ASSERT_TRUE(registry->showViewController(parent, "", ShowType::Child));
    ASSERT_TRUE(desktoptest::runUntil([&] { return mapped(*parent->window()); })) << "the parent was never mapped";

    const auto child = registry->viewController("DesktopProbe", FrameType::TitleWindow);
    ASSERT_TRUE(registry->showViewController(child, "DesktopMain", ShowType::Modal));
    ASSERT_TRUE(desktoptest::runUntil([&] { return mapped(*child->window()); })) << "the modal window was never mapped";
    GtkWindow* gtkChild = desktoptest::gtkWindowOf(*child->window());
    EXPECT_TRUE(gtk_window_get_modal(gtkChild));
    EXPECT_EQ(gtk_window_get_transient_for(gtkChild), desktoptest::gtkWindowOf(*parent->window()));

    ASSERT_TRUE(registry->closeViewController(child));
    EXPECT_TRUE(desktoptest::runUntil([&] { return !mapped(*child->window()); })) << "the modal window stayed up";
    EXPECT_FALSE(gtk_window_get_modal(gtkChild));
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass("DesktopProbe");
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass("DesktopMain");
}
