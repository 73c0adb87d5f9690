#pragma once

#include "shell/services/ShellServices.h"

#include <memory>

// What the application delegate and the start-up tasks take from the
// service layer, each served by its shared object. Threads: as the
// interfaces say.

/// The run statistics: `AppStatusStatistics`.
std::shared_ptr<RunStatistics> runStatisticsService();

/// Addresses from the shared `NetworkConfig`.
std::shared_ptr<NetworkOptions> networkOptionsService();

/// The shared `ZQMusicConfigTask`.
std::shared_ptr<ServerConfiguration> serverConfigurationService();
