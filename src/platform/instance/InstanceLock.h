#pragma once

#include <filesystem>
#include <string>

namespace plat {

/// An exclusive lock on a file, taken without waiting and held while the
/// object lives. The system drops it when the process ends however it ends,
/// so a crash leaves no stale lock behind.
///
/// Thread contract: one owning thread.
class InstanceLock {
public:
    enum class State { Held, Busy, Failed };

    /// Creates the file (mode 0600) when missing and tries to lock it.
    explicit InstanceLock(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// Busy: another process holds it.
    State state() const { return state_; }
    /// Why it failed; empty otherwise.
    const std::string& why() const { return why_; }
    /// Lets the lock go before the object does; nothing when not held.
    void release();

private:
    int fd_ = -1;
    State state_ = State::Failed;
    std::string why_;
};

}  // namespace plat
