#pragma once

// What the download centre tests share: a receiver that records every report
// and the options of a centre on 127.0.0.1.
#include "download/center/ZQDownloadCenter.h"
#include "download/key/DownloadState.h"
#include "support/ScriptedFtpManager.h"
#include "support/Sockets.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test {

/// Records every progress and state report the centre hands it.
class RecordingReceiver final : public ZQDownloadProtocol {
public:
    struct Progress {
        std::string key;
        std::shared_ptr<const ZQDownloadingInfo> info;
    };
    void updateProgressDownloadKey(const std::string& key,
                                   const std::shared_ptr<const ZQDownloadingInfo>& info) override {
        const std::lock_guard lock(mutex_);
        progress_.push_back({key, info});
    }
    void updateDownloadKey(const std::string& key, const plat::Value& info) override {
        const std::lock_guard lock(mutex_);
        states_.emplace_back(key, info);
    }
    std::vector<Progress> progress() const {
        const std::lock_guard lock(mutex_);
        return progress_;
    }
    /// Every state record with its key, in the order they came.
    std::vector<std::pair<std::string, plat::Value>> states() const {
        const std::lock_guard lock(mutex_);
        return states_;
    }
    /// The state records of `key`, in the order they came.
    std::vector<plat::Value> states(const std::string& key) const {
        std::vector<plat::Value> found;
        for (const auto& [name, info] : states())
            if (name == key) found.push_back(info);
        return found;
    }
    /// Whether `key` has had a state record with state `state`.
    bool saw(const std::string& key, engine::DownTaskState state) const {
        for (const plat::Value& info : states(key))
            if (taskStateOf(info["state"]) == state) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Progress> progress_;
    std::vector<std::pair<std::string, plat::Value>> states_;
};

/// Options of a centre on 127.0.0.1: a closed preferred port, the scripted
/// peer-to-peer manager (also handed to `*manager` when given) and the test's
/// own reachability.
inline ZQDownloadCenterOptions loopbackCentreOptions(plat::Reachability& reachability,
                                                     ScriptedFtpManager** manager = nullptr) {
    ZQDownloadCenterOptions options;
    options.preferredPort = closedPort();
    options.makeManager = [manager] {
        auto made = std::make_unique<ScriptedFtpManager>();
        if (manager) *manager = made.get();
        return made;
    };
    options.reachability = &reachability;
    return options;
}

}  // namespace test
