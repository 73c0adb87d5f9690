/*
 * Sets up the network configuration and the user state, then gives the statistics manager its
 * identity, including the hub's stored GUID with the hyphens taken out.
 */
#include "shell/startup/ManagerProcedure.h"

#include "foundation/config/ConfigPageRequest.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/user/UserManager.h"
#include "service/config/NetworkConfig.h"
#include "service/config/NetworkConfigDAL.h"
#include "service/statistics/StatisticsManager.h"

#include <algorithm>

std::string ManagerProcedure::installationGuid() {
    std::string guid = AppNotifyCenter::shared().dataForSection("Base", "Guid").toString();
    // std::remove only shifts the kept characters to the front, and erase cuts off the leftover
    // tail: "1a-2b-3c" becomes "1a2b3c". An empty value stays empty.
    guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
    return guid;
}

void ManagerProcedure::run() {
    NetworkConfig::shared();
    installConfigPageRequests(NetworkConfigDAL::factory());
    const std::string guid = installationGuid();
    UserManager::shared();
    StatisticsManager::shared().initWithChannelID(ApplicationInfo::appChannelID(), guid, ApplicationInfo::publicKey(),
                                                  ApplicationInfo::appID(), ApplicationInfo::appKey(),
                                                  ApplicationInfo::machineID(), std::string());
}
