#include "lyrics/lookup/LyricNetworkReachable.h"

#include "platform/net/Reachability.h"

bool isLyricNetworkReachable() {
    // An unknown status (tables unreadable) is not taken for "down": the
    // requester sends in that case too, and its own failure then tells.
    return plat::Reachability::shared().status() != plat::Reachability::kNotReachable;
}
