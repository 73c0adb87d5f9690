/*
 * Checks how a version is read from release text, that the real answers agree with `uname -r` and
 * /etc/machine-id, and that emulated ones replace them until reset.
 */
#include "platform/system/SystemInfo.h"

#include "support/Process.h"

#include <gtest/gtest.h>

#include <fstream>

using plat::SystemInfo;
using plat::SystemVersion;

TEST(SystemInfo, VersionFromReleaseText) {
    // Up to three leading numbers count and missing ones are 0: "4.19-rc1" gives 4, 19, 0. Text
    // without a leading number gives 0, 0, 0.
    const std::pair<std::string, SystemVersion> cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}}, {"10.15.7", {10, 15, 7}},
        {"11.2", {11, 2, 0}},          {"5.15.146.1-microsoft-standard-WSL2", {5, 15, 146}},
        {"4.19-rc1", {4, 19, 0}},      {"", {0, 0, 0}},
        {"linux", {0, 0, 0}},
    };
    for (const auto& [text, version] : cases) EXPECT_EQ(SystemVersion::fromText(text), version) << text;
}

TEST(SystemInfo, RealVersionIsTheKernelRelease) {
    const auto uname = test::runProcess({"uname", "-r"});
    ASSERT_EQ(uname.exitCode, 0);
    const SystemVersion version = SystemInfo::operatingSystemVersion();
    // The output ends in a newline, which is passed over like other trailing text.
    EXPECT_EQ(version, SystemVersion::fromText(uname.output));
    EXPECT_GT(version.majorVersion, 0);
}

TEST(SystemInfo, RealMachineIdIsTheSystemsWhenValid) {
    std::ifstream file("/etc/machine-id");
    std::string line;
    if (!file || !std::getline(file, line) || line.size() != 32) GTEST_SKIP() << "no initialised /etc/machine-id";
    EXPECT_EQ(SystemInfo::machineId(), line);
}

TEST(SystemInfo, EmulationReplacesTheSystemUntilReset) {
    const SystemVersion real = SystemInfo::operatingSystemVersion();
    SystemInfo::emulate(SystemInfo::Emulation{{10, 15, 7}, "MacBookPro16,1", std::nullopt});
    EXPECT_EQ(SystemInfo::operatingSystemVersion(), (SystemVersion{10, 15, 7}));
    EXPECT_EQ(SystemInfo::hardwareModel(), "MacBookPro16,1");
    // An emulation without a machine id answers nullopt and does not fall back to the real one.
    EXPECT_EQ(SystemInfo::machineId(), std::nullopt);
    // The emulation is static state and would otherwise reach later tests.
    SystemInfo::emulate(std::nullopt);
    EXPECT_EQ(SystemInfo::operatingSystemVersion(), real);
}
