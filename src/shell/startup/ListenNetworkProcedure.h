#pragma once

#include "platform/net/Reachability.h"

/// Starts following network reachability: the status at start and every
/// change go to the state hub as the network value {"status": n} under
/// "NetWork" (type 3), on the main thread.
///
/// Thread contract: any thread. A second run follows `reachability`
/// instead of the first one's.
class ListenNetworkProcedure {
public:
    ListenNetworkProcedure() = delete;

    static void run(plat::Reachability& reachability = plat::Reachability::shared());
    /// Stops following; the hub hears nothing more.
    static void stop();
};
