#pragma once

#include "platform/instance/ApplicationBusService.h"
#include "platform/instance/HandOverSocket.h"
#include "platform/instance/InstanceLock.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace plat {

/// One running program per user session and application home. The first
/// start takes a lock file in the runtime folder, named after the home, so
/// that no two programs share the home's log and settings. A later start
/// hands over what it was asked to open: through the program's well-known
/// name on the session bus when it has a bus, else through the instance
/// socket beside the lock, which the first start serves either way.
///
/// Thread contract: claimed, used and released on the main thread.
class SingleInstance {
public:
    enum class Role {
        /// This process runs the program.
        Primary,
        /// Another process runs it for this home; hand over to it.
        Secondary,
        /// The lock could not be taken; `why` says why.
        Failed,
    };
    struct Claim {
        Role role = Role::Failed;
        /// Held while the program runs; only for the primary.
        std::unique_ptr<SingleInstance> instance;
        std::string why;
    };

    /// "$XDG_RUNTIME_DIR/plimo-<digest of the home>.lock", or "plimo.lock"
    /// in the application home when there is no runtime folder or it is not
    /// the user's alone (owned by the user, mode 0700).
    static std::filesystem::path lockFile();

    /// The instance socket: the lock file's name ending in ".socket".
    static std::filesystem::path socketFile();

    /// Takes the lock; the primary then serves the instance socket and
    /// publishes `busName`, both with `handler` (a bus that is missing or a
    /// name that another home's program owns leaves only the socket, and a
    /// socket that cannot be made only the bus, which the system log notes).
    static Claim claim(const std::string& busName, ApplicationBusService::OpenHandler handler);

    /// For a secondary: hands `uris` to the primary, or asks it to come
    /// forward when there are none, through the session bus when one can be
    /// reached, else through the instance socket. The primary is waited for
    /// up to `timeout`, or until `stop` is asked for. Nothing once it took
    /// them, else the reason.
    static std::optional<std::string> handOver(const std::string& busName, const std::vector<std::string>& uris,
                                               std::chrono::milliseconds timeout, std::stop_token stop);

    /// Lets the claim of this process go before it ends, so that a new
    /// instance it starts does not hand itself over to it. Nothing when this
    /// process holds none.
    static void releaseCurrent();

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Whether later starts can hand over to this one.
    bool servesHandOvers() const { return service_ || socket_; }

private:
    explicit SingleInstance(std::unique_ptr<InstanceLock> lock);
    void release();

    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<ApplicationBusService> service_;
    std::unique_ptr<HandOverSocket> socket_;
};

}  // namespace plat
