#include "foundation/config/ZQMusicConfigTask.h"
#include "foundation/identity/ApplicationInfo.h"
#include "library/bookmark/Bookmark.h"
#include "library/files/OpenFileWithPlimoManager.h"
#include "platform/system/SystemLog.h"
#include "service/ack/AckEntityProvider.h"
#include "service/ack/AckServiceCenter.h"
#include "shell/ShellServices.h"
#include "shell/StartInitTasks.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

// Launch loads the local copy of the server configuration, and the start-up
// task's update ends as a logged failure while no service layer serves pages.
TEST(AbsentShellServices, ServerConfigurationIsTheRealTask) {
    const test::ScopedEnv key("PLIMO_APP_KEY", "shellTestKey-0123456789abcdefghi");
    std::vector<std::string> lines;
    const plat::Subscription sink = plat::addSystemLogSink([&](const std::string& line) { lines.push_back(line); });
    const ShellServices services = absentShellServices();

    services.serverConfiguration->loadConfigFromLocal();
    ZQMusicConfigTask::sharedInstance().serialQueue()->sync([] {});
    EXPECT_TRUE(std::filesystem::exists(ZQMusicConfigTask::downloadPath()));
    EXPECT_EQ(ZQConfigEntity::instance().stringOfKey("app_vesion"), ApplicationInfo::appVersionNoDotString());

    lines.clear();
    services.serverConfiguration->updateConfigInBackground();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("更新配置文件失败:"));
}

TEST(AbsentShellServices, BookmarksAreTheSharedStore) {
    EXPECT_EQ(absentShellServices().bookmarks, Bookmark::shareInstance());
}

TEST(AbsentShellServices, OpenedFilesAreTheSharedCollector) {
    EXPECT_EQ(absentShellServices().openedFiles, OpenFileWithPlimoManager::shareInstace());
}

TEST(AbsentShellServices, NetworkOptionsAreTheNetworkConfiguration) {
    auto& config = ZQConfigEntity::instance();
    const plat::Dictionary saved = config.getDownloadConfig();
    config.setDownloadConfig({});
    EXPECT_EQ(absentShellServices().networkOptions->urlByKey("NetworkOptionHelpURL"), std::nullopt);
    config.setDownloadConfigObject("http://help.test/?a=1|http://other.test", "NetworkOptionHelpURL");
    EXPECT_EQ(absentShellServices().networkOptions->urlByKey("NetworkOptionHelpURL"), "http://help.test/?a=1");
    config.setDownloadConfig(saved);
}

// The task starts the one host-list service, which from then on provides
// the request ways with its entity; with refreshing off it sends nothing.
TEST(AbsentShellServices, HostListTaskStartsTheHostListService) {
    ZQAckServiceTask().prepareAfterStartInitInBackground();
    const auto service = AckServiceCenter::shareInstance();
    EXPECT_EQ(currentAckEntity(), service->ackEntity());
    EXPECT_EQ(service->updateTimer(), nullptr);
}
