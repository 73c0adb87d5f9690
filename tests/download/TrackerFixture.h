#pragma once

#include "download/tracker/TrackerBLL.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"
#include "platform/value/Json.h"
#include "platform/value/Value.h"
#include "support/ChildProcess.h"
#include "support/RecordedCalls.h"
#include "support/RequestLog.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test {

// Fake salts of the stated forms: 9 and 12 ASCII characters, 40 hex digits.
inline const std::map<std::string, std::string> kFakeTrackerSalts{
    {"song", "s0ng$alt!"}, {"mv", "mv-salt-1234"}, {"cloud", "0123456789abcdef0123456789abcdef01234567"}};

/// A tracker_server.py on loopback: scripts by path, requests as logged.
class TrackerServer {
public:
    TrackerServer()
        : process_(
              {"/usr/bin/python3", std::string(DOWNLOAD_TEST_DIR) + "/tracker_server.py", folder_.path().string()}) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
        plat::Dictionary salts;
        for (const auto& [name, salt] : kFakeTrackerSalts) salts.set(name, salt);
        plat::writeFileAtomically(folder_ / "salts.json", plat::json::serialize(plat::Value(salts)));
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    /// {path: script}; see tracker_server.py.
    void setScripts(const plat::Value& scripts) const {
        plat::writeFileAtomically(folder_ / "script.json", plat::json::serialize(scripts));
    }

    std::vector<plat::Value> requests() const { return readRequestLog(folder_ / "requests.log"); }

    /// Lets answers held under `name` go.
    void release(const std::string& name) const { plat::writeFileAtomically(folder_ / name, ""); }

private:
    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

/// One answer of a tracker request, and whether it came on the thread that
/// asked.
struct TrackerCall {
    std::optional<std::vector<std::string>> urls;
    std::uint64_t fileSize = 0;
    std::optional<plat::Error> error;
    bool onAskingThread = false;
};

/// Collects every answer of the completions it hands out.
class TrackerCalls {
public:
    TrackerBLL::CompleteHandler handler() {
        return [this, asking = std::this_thread::get_id()](const std::optional<std::vector<std::string>>& urls,
                                                           std::uint64_t fileSize,
                                                           const std::optional<plat::Error>& error) {
            calls_.add({urls, fileSize, error, std::this_thread::get_id() == asking});
        };
    }

    /// The one answer; fails the test without one.
    TrackerCall only() {
        if (!calls_.waitForCount(1, scaled(std::chrono::seconds(60)))) {
            ADD_FAILURE() << "the tracker did not answer";
            return {};
        }
        const auto all = calls_.snapshot();
        EXPECT_EQ(all.size(), 1U) << "answered more than once";
        return all.front();
    }

    std::size_t count() const { return calls_.size(); }

private:
    RecordedCalls<TrackerCall> calls_;
};

/// Points the bundle resources at a folder holding a TrackerSalts.plist of
/// the given salts (none: no file) for a scope.
class ScopedTrackerSalts {
public:
    explicit ScopedTrackerSalts(std::optional<std::map<std::string, std::string>> salts = kFakeTrackerSalts)
        : saved_(plat::resourceFolder()) {
        if (salts) {
            plat::Dictionary dictionary;
            for (const auto& [name, salt] : *salts) dictionary.set(name, salt);
            plat::plist::writeFile(folder_ / "TrackerSalts.plist", plat::Value(dictionary));
        }
        plat::setResourceFolder(folder_.path());
    }
    ~ScopedTrackerSalts() { plat::setResourceFolder(saved_); }
    ScopedTrackerSalts(const ScopedTrackerSalts&) = delete;
    ScopedTrackerSalts& operator=(const ScopedTrackerSalts&) = delete;

private:
    TempDir folder_;
    std::filesystem::path saved_;
};

}  // namespace test
