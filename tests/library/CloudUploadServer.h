#pragma once

#include "foundation/config/ZQConfigEntity.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/AtomicFile.h"
#include "platform/value/Error.h"
#include "platform/value/Json.h"
#include "platform/value/Value.h"
#include "support/ChildProcess.h"
#include "support/RequestLog.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test {

/// A cloud_upload_server.py on loopback: the test writes its scripts by
/// path and reads the requests it got. As a `service`, it also serves the
/// unscripted paths as the upload service itself.
class CloudUploadServer {
public:
    explicit CloudUploadServer(bool service = false) : process_(arguments(folder_, service)) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }

    /// "127.0.0.1:PORT", a session host without a scheme.
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

    /// {path: script}; see cloud_upload_server.py.
    void setScripts(const plat::Value& scripts) const {
        plat::writeFileAtomically(folder_ / "script.json", plat::json::serialize(scripts));
    }

    /// Writes one of the files that steer the service (see the server).
    void writeFile(const std::string& name, const std::string& text) const {
        plat::writeFileAtomically(folder_ / name, text);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder_ / name); }
    /// What the service keeps; see the server.
    const std::filesystem::path& folder() const { return folder_.path(); }

    /// One dictionary per request so far, in order.
    std::vector<plat::Value> requests() const { return readRequestLog(folder_ / "requests.log"); }

private:
    static std::vector<std::string> arguments(const TempDir& folder, bool service) {
        std::vector<std::string> arguments{
            "/usr/bin/python3", std::string(LIBRARY_TEST_DIR) + "/cloud_upload_server.py", folder.path().string()};
        if (service) arguments.emplace_back("--service");
        return arguments;
    }

    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

/// Points the network configuration's two upload addresses somewhere for a
/// scope, through the configuration's downloaded layer.
class ScopedCloudAddresses {
public:
    ScopedCloudAddresses(const std::optional<std::string>& auth, const std::optional<std::string>& init)
        : saved_(ZQConfigEntity::shared().getDownloadConfig()) {
        plat::Dictionary config = saved_;
        config.erase("NetworkOptionMusicCloud_Auth");
        config.erase("NetworkOptionMusicCloud_Init");
        if (auth) config.set("NetworkOptionMusicCloud_Auth", *auth);
        if (init) config.set("NetworkOptionMusicCloud_Init", *init);
        ZQConfigEntity::shared().setDownloadConfig(config);
    }
    ~ScopedCloudAddresses() { ZQConfigEntity::shared().setDownloadConfig(saved_); }
    ScopedCloudAddresses(const ScopedCloudAddresses&) = delete;
    ScopedCloudAddresses& operator=(const ScopedCloudAddresses&) = delete;

private:
    plat::Dictionary saved_;
};

/// Every call of one completion: what it got and on which queue.
template <class Result>
class Completions {
public:
    struct Call {
        std::optional<Result> result;
        std::optional<plat::Error> error;
        std::shared_ptr<plat::DispatchQueue> queue;
    };

    std::function<void(const std::optional<Result>&, const std::optional<plat::Error>&)> handler() {
        return [state = state_](const std::optional<Result>& result, const std::optional<plat::Error>& error) {
            std::lock_guard lock(state->mutex);
            state->calls.push_back({result, error, plat::DispatchQueue::current()});
        };
    }

    /// Waits for the first call and answers it; fails the test without one.
    Call first(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        if (!waitUntil([this] { return !calls().empty(); }, scaled(timeout))) {
            ADD_FAILURE() << "the completion was not called";
            return {};
        }
        return calls().front();
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Call> calls;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace test
