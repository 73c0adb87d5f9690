#pragma once

#include <systemd/sd-bus.h>

namespace plat {

/// Deleter for a bus connection this code opened: flushes what is queued,
/// closes and drops it. Internal to the bus-using parts of this folder.
struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

}  // namespace plat
