/*
 * Gives the store tests their surroundings: a temporary home folder, decryption by openssl, JSON
 * checks by python3, and a record of system log lines. The home is registered during static
 * initialisation and set before the tests start. The two oracles run as separate processes, so
 * they share no cipher or JSON code with what is tested.
 */
#include "StoreFixture.h"

#include "foundation/crypto/HexText.h"
#include "platform/system/SystemLog.h"
#include "support/Files.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace test {
namespace {

// The folders of DirectoryManager are computed once per process, so the whole
// run keeps its files in one temporary home, set before any test runs.
class TemporaryHome : public testing::Environment {
public:
    void SetUp() override { ::setenv("PLIMO_HOME", (home_ / "plimo").c_str(), 1); }

private:
    TempDir home_;
};

// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// only so that its initialiser registers the environment before the tests are run.
[[maybe_unused]] testing::Environment* const home = testing::AddGlobalTestEnvironment(new TemporaryHome);

}  // namespace

std::optional<std::string> opensslDesDecipher(const std::filesystem::path& file, std::string_view key) {
    // A shorter key is padded with zero bytes and a longer one cut to 8: "abc" becomes
    // 6162630000000000 in hex.
    plat::Bytes keyBytes(8, 0);
    std::copy_n(key.begin(), std::min<std::size_t>(key.size(), 8), keyBytes.begin());
    // Naming a provider stops openssl from loading the default one by itself, so both are listed.
    const auto plain = toolOutput({"openssl", "enc", "-d", "-des-ecb", "-provider", "legacy", "-provider", "default",
                                   "-K", lowerHex(keyBytes), "-in", file.string()});
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

std::string pythonJsonCheck(const std::string& jsonText, const std::string& script) {
    const TempDir dir;
    // The temporary stream closes at the end of this statement, which flushes the text before
    // python opens the file.
    std::ofstream(dir / "record.json") << jsonText;
    static const std::string runner =
        "import json, sys, traceback\n"
        "d = json.load(open(sys.argv[1]))\n"
        "try:\n"
        "    exec(sys.argv[2])\n"
        "    print('checked')\n"
        "except Exception:\n"
        "    traceback.print_exc(file=sys.stdout)\n";
    const ProcessResult result = runProcess({"python3", "-c", runner, (dir / "record.json").string(), script});
    return result.exitCode == 0 && result.output == "checked\n" ? "" : "python check failed: " + result.output;
}

// The subscription is declared after the list, so the list exists before the first line can arrive
// and outlives the subscription on destruction.
SystemLogLines::SystemLogLines()
    : subscription_(plat::addSystemLogSink([this](const std::string& line) { lines_.add(line); })) {}

std::vector<std::string> SystemLogLines::lines() const { return lines_.snapshot(); }

bool SystemLogLines::contains(std::string_view line) const {
    // Compares whole lines; a part of a line does not match.
    const auto all = lines();
    return std::ranges::find(all, line) != all.end();
}

}  // namespace test
