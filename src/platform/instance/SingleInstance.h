#pragma once

#include "platform/instance/ApplicationBusService.h"
#include "platform/instance/InstanceLock.h"

#include <filesystem>
#include <memory>
#include <string>

namespace plat {

/// One running program per user session and application home. The first
/// start takes a lock file in the runtime folder, named after the home, so
/// that no two programs share the home's log and settings; with a session
/// bus it also owns the program's well-known name there, through which a
/// later start hands over what it was asked to open. Without a bus the lock
/// alone keeps a later start out.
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
    /// in the application home when there is no runtime folder.
    static std::filesystem::path lockFile();

    /// Takes the lock; the primary then publishes `busName` with `handler`
    /// (a bus that is missing or a name that another home's program owns
    /// leaves it without hand-overs, which the system log notes).
    static Claim claim(const std::string& busName, ApplicationBusService::OpenHandler handler);

    /// Lets the claim of this process go before it ends, so that a new
    /// instance it starts does not hand itself over to it. Nothing when this
    /// process holds none.
    static void releaseCurrent();

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// Whether later starts can hand over to this one.
    bool servesHandOvers() const { return service_ != nullptr; }

private:
    explicit SingleInstance(std::unique_ptr<InstanceLock> lock);
    void release();

    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<ApplicationBusService> service_;
};

}  // namespace plat
