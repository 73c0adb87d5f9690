#pragma once

#include "platform/audio/OutputRouteMonitor.h"

#include <pulse/introspect.h>

#include <cstdint>
#include <memory>

namespace plat {

/// The data-source code of an active sink port: its type when the server
/// knows it, else words in its name; 0 for no port.
std::uint32_t dataSourceForPort(const pa_sink_port_info* port);

/// The PulseAudio-protocol back-end (a PulseAudio server or a pulse server
/// of another sound server): finds the default sink once and follows the
/// active port of that sink on a threaded main loop of its own.
std::unique_ptr<OutputRouteMonitor> openPulseOutputRoute();

}  // namespace plat
