/*
 * Puts the statistics, network options and server configuration behind the interfaces that the
 * shell uses. The adapters hold nothing and pass each call straight to the shared object or static
 * function, so several instances of one service act on the same state.
 */
#include "shell/ShellServiceLayer.h"

#include "foundation/config/ZQMusicConfigTask.h"
#include "service/config/NetworkConfig.h"
#include "service/statistics/AppStatusStatistics.h"

namespace {

class StatusStatistics final : public RunStatistics {
public:
    void exit() override { AppStatusStatistics::exit(); }
};

class NetworkConfigOptions final : public NetworkOptions {
public:
    std::optional<std::string> urlByKey(std::string_view key) const override {
        // Looked up at each call and not kept, so a configuration loaded later is seen by those
        // who already hold this service.
        return NetworkConfig::shared().urlByKey(key);
    }
};

class MusicConfiguration final : public ServerConfiguration {
public:
    void loadConfigFromLocal() override { ZQMusicConfigTask::shared().loadConfigFromLocal(); }
    void updateConfigInBackground() override { ZQMusicConfigTask::shared().updateConfigInBackground(); }
};

}  // namespace

std::shared_ptr<RunStatistics> runStatisticsService() { return std::make_shared<StatusStatistics>(); }

std::shared_ptr<NetworkOptions> networkOptionsService() { return std::make_shared<NetworkConfigOptions>(); }

std::shared_ptr<ServerConfiguration> serverConfigurationService() { return std::make_shared<MusicConfiguration>(); }
