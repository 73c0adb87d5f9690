#pragma once

#include "platform/subscription/Subscription.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace plat {

/// Whether the network can be reached, from the kernel's route tables (see
/// RouteTableStatus), kept current by a netlink route socket.
///
/// Threads: every operation from any thread. The shared instance watches on
/// a thread of its own, stopped and joined when it goes at exit. Observers
/// run on that thread (or on the thread that sets an override) while the
/// observer list is locked: they must not observe or cancel from inside.
class Reachability {
public:
    enum Status : int {
        kUnknown = -1,
        kNotReachable = 0,
        kReachableViaWWAN = 1,
        kReachableViaLocalNetwork = 2,
    };
    using Observer = std::function<void(int status)>;

    static Reachability& shared();

    Reachability();
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    /// The override when one is set, else the route tables' status.
    int status() const;
    /// `observer` hears every later change of `status()`.
    Subscription observe(Observer observer);
    /// Tests: a status to report instead of the route tables'; nothing
    /// goes back to them.
    void setOverride(std::optional<int> status);

private:
    void watch();
    void refresh();
    // Tells the observers when the status they last heard has changed.
    void reportChange();

    // -1 when there is no watching thread; then status() reads the tables.
    int netlink_ = -1;
    int wake_ = -1;
    std::atomic<int> tableStatus_{kUnknown};
    mutable std::mutex mutex_;
    std::optional<int> override_;        // guarded by mutex_
    int reported_ = kUnknown;            // guarded by mutex_
    std::map<int, Observer> observers_;  // guarded by mutex_
    int nextObserver_ = 0;               // guarded by mutex_
    std::thread thread_;
};

}  // namespace plat
