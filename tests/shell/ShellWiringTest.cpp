/*
 * Checks that shellServices() hands out the program's real shared objects or answers from them.
 * Each test takes a service from it and compares it, or its effect, with the matching shared
 * instance. Since that state belongs to the whole process, tests that change the download
 * configuration or the class and window registries put it back at the end.
 */
#include "foundation/config/ZQMusicConfigTask.h"
#include "foundation/identity/ApplicationInfo.h"
#include "library/bookmark/Bookmark.h"
#include "library/files/OpenFileWithPlimoManager.h"
#include "platform/app/ClassRegistry.h"
#include "platform/system/SystemLog.h"
#include "platform/view/View.h"
#include "platform/view/WindowFixture.h"
#include "service/ack/AckEntityProvider.h"
#include "service/ack/AckServiceCenter.h"
#include "shell/ShellWiring.h"
#include "shell/StartInitTasks.h"
#include "windows/WindowManager.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

// Launch loads the local copy of the server configuration, and the start-up
// task's update ends as a logged failure while no service layer serves pages.
TEST(ShellWiring, ServerConfigurationIsTheRealTask) {
    const test::ScopedEnv key("PLIMO_APP_KEY", "shellTestKey-0123456789abcdefghi");
    std::vector<std::string> lines;
    // The sink writes into lines by reference. Being declared after it, the subscription is
    // destroyed first, so no line can arrive for a vector that is gone.
    const plat::Subscription sink = plat::addSystemLogSink([&](const std::string& line) { lines.push_back(line); });
    const ShellServices services = shellServices();

    services.serverConfiguration->loadConfigFromLocal();
    // An empty block on the serial queue returns only after the work queued before it, so the load
    // has finished when the file is checked.
    ZQMusicConfigTask::shared().serialQueue()->sync([] {});
    EXPECT_TRUE(std::filesystem::exists(ZQMusicConfigTask::downloadPath()));
    EXPECT_EQ(ZQConfigEntity::shared().stringOfKey("app_vesion"), ApplicationInfo::appVersionNoDotString());

    // Drops what the load logged, so that the count below covers the update alone.
    lines.clear();
    services.serverConfiguration->updateConfigInBackground();
    // Checked with no wait in between: the failure has to be logged before
    // updateConfigInBackground returns.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("更新配置文件失败:"));
}

// Compares pointers, so an equal but separate store would fail.
TEST(ShellWiring, BookmarksAreTheSharedStore) { EXPECT_EQ(shellServices().bookmarks, Bookmark::shared()); }

TEST(ShellWiring, OpenedFilesAreTheSharedCollector) {
    EXPECT_EQ(shellServices().openedFiles, OpenFileWithPlimoManager::shared());
}

TEST(ShellWiring, NetworkOptionsAreTheNetworkConfiguration) {
    auto& config = ZQConfigEntity::shared();
    // The configuration is shared with other tests. The checks below are EXPECTs, which let the
    // test go on after a failure, so the restoring line at the end is still reached.
    const plat::Dictionary saved = config.getDownloadConfig();
    config.setDownloadConfig({});
    EXPECT_EQ(shellServices().networkOptions->urlByKey("NetworkOptionHelpURL"), std::nullopt);
    // The entry holds two addresses parted by a bar; the answer is the part before the bar, with
    // its query kept.
    config.setDownloadConfigObject("http://help.test/?a=1|http://other.test", "NetworkOptionHelpURL");
    EXPECT_EQ(shellServices().networkOptions->urlByKey("NetworkOptionHelpURL"), "http://help.test/?a=1");
    config.setDownloadConfig(saved);
}

// The task starts the one host-list service, which from then on provides
// the request ways with its entity; with refreshing off it sends nothing.
TEST(ShellWiring, HostListTaskStartsTheHostListService) {
    // Called directly on the test's thread, without a manager, so the service exists as soon as
    // the call returns.
    ZQAckServiceTask().prepareAfterStartInitInBackground();
    const auto service = AckServiceCenter::shared();
    EXPECT_EQ(currentAckEntity(), service->ackEntity());
    EXPECT_EQ(service->updateTimer(), nullptr);
}

namespace {

// A minimal controller, made by the registry from its class name; its view gives the window
// something to hold.
class SharedProbe final : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 300, 200})); }
};

}  // namespace

using ShellWindowsTest = test::WindowTest;

TEST_F(ShellWindowsTest, AnswerFromTheSharedRegistry) {
    auto& shared = WindowManager::shared();
    ASSERT_EQ(shared.viewController("SharedProbe", FrameType::None), nullptr);  // no class of that name
    plat::ClassRegistry<plat::Responder>::shared().registerClass<SharedProbe>("SharedProbe");
    const auto made = shared.viewController("SharedProbe", FrameType::TitleWindow);
    const auto windows = shellServices().windows;
    // The registry returns its own controller type and the service a ManagedController, so the
    // cast brings both to one type before they are compared.
    EXPECT_EQ(windows->getViewController("SharedProbe"), std::dynamic_pointer_cast<ManagedController>(made));
    EXPECT_EQ(windows->getViewController("Nobody"), nullptr);
    EXPECT_FALSE(made->isWindowVisible());
    // Making the controller did not show it; activation does, and makeKey also gives it the
    // keyboard.
    windows->activateAppFromViewController(made, true, 3);
    EXPECT_TRUE(made->isWindowVisible());
    EXPECT_TRUE(made->window()->isKeyWindow());
    // Undoes both registrations; otherwise a repeated run in the same process would fail the first
    // check, which needs the name to be unknown.
    shared.closeViewController(made);
    plat::ClassRegistry<plat::Responder>::shared().unregisterClass("SharedProbe");
}
