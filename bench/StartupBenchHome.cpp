// Prepares a home for bench/startup-time.sh: its server configuration names
// the loopback statistics service, as the program's own store writes it,
// and its settings hold the installation id. Prints what the service must
// expect of this installation (statistics_server.py's expect.json).
// Usage: startup_bench_home HOME BASE_URL GUID

#include "foundation/config/ZQMusicConfigTask.h"
#include "foundation/crypto/Md5.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/files/PropertyListFile.h"
#include "platform/value/Json.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: startup_bench_home HOME BASE_URL GUID\n");
        return 2;
    }
    const auto config = std::filesystem::path(argv[1]) / "Application Support" / "Config";
    const std::string base = argv[2];
    const std::string storedGuid = argv[3];
    const bool saved =
        ZQMusicConfigTask::saveDownloadConfig({{"app_vesion", ApplicationInfo::appVersionNoDotString()},
                                               {"NetworkOptionCollectGenKey", base + "/keygen"},
                                               {"NetworkOptionCollect", base + "/collect"},
                                               {"NetworkOptionAPM", base + "/apm"}},
                                              config / "config2") &&
        plat::plist::writeFile(config / "config.plist", plat::Value{{"Base", plat::Value{{"Guid", storedGuid}}}});
    if (!saved) {
        std::fprintf(stderr, "startup_bench_home: the configuration was not written under %s\n", argv[1]);
        return 1;
    }
    std::string guid = storedGuid;
    guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
    const plat::Value expect{{"uuid", md5(guid + ApplicationInfo::machineID())},
                             {"appid", ApplicationInfo::appID()},
                             {"appVersion", ApplicationInfo::appVersion()},
                             {"channel", ApplicationInfo::appChannelID()},
                             {"systemName", ApplicationInfo::systemName()},
                             {"guid", guid},
                             {"mid", ApplicationInfo::machineID()}};
    std::printf("%s\n", plat::json::serialize(expect).c_str());
    return 0;
}
