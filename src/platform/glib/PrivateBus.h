#pragma once

#include "platform/glib/BusConnection.h"

#include <gio/gio.h>

#include <string>

namespace plat {

/// A connection of its own to `bus` as the environment names it, so that
/// closing it touches no other user of the process-wide one; empty when the
/// bus cannot be reached, with the reason in `why`.
BusConnection openPrivateBus(GBusType bus, std::string& why);

/// Asks the bus for `name` without queueing behind another owner; false,
/// with the reason in `why`, when there is no answer or another owns it.
bool requestBusName(GDBusConnection* connection, const std::string& name, std::string& why);

}  // namespace plat
