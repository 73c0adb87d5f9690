#pragma once

#include <memory>

typedef struct _GDBusConnection GDBusConnection;

namespace plat {

/// Closes and drops a bus connection this code opened. Apart from
/// PrivateBus.h so that headers can own a connection without GIO's.
struct BusConnectionClose {
    void operator()(GDBusConnection* connection) const;
};
using BusConnection = std::unique_ptr<GDBusConnection, BusConnectionClose>;

}  // namespace plat
