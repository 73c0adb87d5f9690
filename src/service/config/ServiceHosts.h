#pragma once

/// Hosts of the service that no configuration page names. The ".invalid"
/// domain stands in until the service's host is decided: it never resolves,
/// so nothing leaves for an unknown party.
namespace service_hosts {

/// The performance-report switch service.
inline constexpr const char* kApmConfigHost = "apmconfig.plimo.invalid";

}  // namespace service_hosts
