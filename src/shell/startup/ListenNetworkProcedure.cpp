#include "shell/startup/ListenNetworkProcedure.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "platform/dispatch/DispatchQueue.h"

#include <mutex>

namespace {

// Made at the first run, after the shared monitor, so that it goes before
// the monitor it observes.
struct Watch {
    std::mutex mutex;
    plat::Subscription subscription;  // guarded by mutex
};

Watch& watch() {
    static Watch made;
    return made;
}

void tellHub(int status) {
    plat::DispatchQueue::main()->async([status] {
        AppNotifyCenter::shared().updateValue(plat::Value{{"status", status}}, "NetWork", HubValueKind::Network, true);
    });
}

}  // namespace

void ListenNetworkProcedure::run(plat::Reachability& reachability) {
    plat::Subscription subscription = reachability.observe(&tellHub);
    // A monitor reports its first status when it starts.
    tellHub(reachability.status());
    auto& current = watch();
    const std::lock_guard lock(current.mutex);
    current.subscription = std::move(subscription);
}

void ListenNetworkProcedure::stop() {
    plat::Subscription old;
    auto& current = watch();
    const std::lock_guard lock(current.mutex);
    old = std::move(current.subscription);
}
