#pragma once

// What the engine tests share: an owner callback that keeps every report in
// arrival order, and an engine on a real network object and the scripted
// peer-to-peer manager.
#include "engine/download/engine/DownEngine.h"
#include "engine/download/stream/InfoFile.h"
#include "engine/net/network/Network.h"

#include "../net/NetworkPeers.h"
#include "support/DownTaskStatePrint.h"
#include "support/Files.h"
#include "support/ScriptedFtpManager.h"
#include "support/Wait.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace test {

/// The bytes the side file of `dataPath` records from offset 0. Parsed from
/// a copy: `InfoFile::Read` removes a temporary side file, which would race
/// the running stream's write of it.
inline std::int64_t RecordedLength(const std::filesystem::path& dataPath) {
    std::vector<engine::ByteRange> ranges;
    std::int64_t size = 0;
    const auto sideFile = engine::InfoFile(dataPath.string(), ".info").FirstPath();
    if (!engine::InfoFile::Parse(readFileBytes(sideFile), ranges, size) || ranges.empty()) return 0;
    return ranges.front().offset == 0 ? ranges.front().length : 0;
}

/// The first offset of every request for `name` in a lighttpd access log,
/// in order; -1 for a request without a Range.
inline std::vector<std::int64_t> RangeStarts(const std::string& log, const std::string& name) {
    std::vector<std::int64_t> starts;
    const std::regex line("GET /" + name + " HTTP/1\\.1 (\\S+) \\d+");
    const std::regex range("bytes=(\\d+)-\\d*");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        std::smatch offset;
        const std::string header = (*it)[1];
        starts.push_back(std::regex_match(header, offset, range) ? std::stoll(offset[1]) : -1);
    }
    return starts;
}

/// Keeps the engine's reports, and the thread each arrived on.
class RecordingEngineCallback final : public engine::DownEngineCallback {
public:
    struct Report {
        std::string key;
        bool isState = false;
        engine::DownStateInfo state;
        engine::DownStatusInfo status;
        std::chrono::steady_clock::time_point at;
    };

    void OnDownStateChanged(const std::string& key, const engine::DownStateInfo& state) override {
        const std::lock_guard lock(mutex_);
        reports_.push_back({key, true, state, {}, std::chrono::steady_clock::now()});
    }
    void OnDownStatus(const std::string& key, const engine::DownStatusInfo& status) override {
        const std::lock_guard lock(mutex_);
        reports_.push_back({key, false, {}, status, std::chrono::steady_clock::now()});
    }

    std::vector<Report> Reports() const {
        const std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<engine::DownStateInfo> States(const std::string& key) const {
        std::vector<engine::DownStateInfo> states;
        for (const Report& report : Reports())
            if (report.isState && report.key == key) states.push_back(report.state);
        return states;
    }
    std::vector<Report> Statuses(const std::string& key) const {
        std::vector<Report> statuses;
        for (const Report& report : Reports())
            if (!report.isState && report.key == key) statuses.push_back(report);
        return statuses;
    }
    /// The first failed or finished state of `key` from the `from`th state on.
    std::optional<engine::DownStateInfo> WaitForEnd(const std::string& key, std::size_t from = 0,
                                                    std::chrono::seconds timeout = std::chrono::seconds(120)) const {
        std::optional<engine::DownStateInfo> end;
        waitUntil(
            [&] {
                const auto states = States(key);
                for (std::size_t i = from; i < states.size(); ++i) {
                    using engine::DownTaskState;
                    if (states[i].state == DownTaskState::kFailed || states[i].state == DownTaskState::kFinished) {
                        end = states[i];
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return end;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

/// A started network object, the scripted manager and an engine on both.
struct EngineRig {
    EngineRig() {
        StartForHttp(network);
        downEngine.Init(network, manager);
        downEngine.SetNetworkState(1, "");
    }

    FixedApp app;
    communicate::Network network{&app};
    ScriptedFtpManager manager;
    RecordingEngineCallback callback;
    engine::DownEngine downEngine{callback};
};

}  // namespace test
