#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// An operating-system version; zeros where the system does not tell.
struct SystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    /// The leading "major.minor.patch" numbers of a release text such as
    /// "6.1.0-18-amd64"; missing numbers are 0.
    static SystemVersion fromText(std::string_view text);

    friend bool operator==(const SystemVersion&, const SystemVersion&) = default;
};

/// What the running system says about itself.
///
/// Thread contract: every operation may be called from any thread; emulate()
/// takes effect for calls that start after it returns.
class SystemInfo {
public:
    /// The kernel's release numbers (uname), e.g. 6.1.0.
    static SystemVersion operatingSystemVersion();
    /// The hardware's product name (DMI, or the device tree on boards without
    /// DMI); nothing when the system does not tell.
    static std::optional<std::string> hardwareModel();
    /// The 32 hexadecimal digits of the machine id (/etc/machine-id);
    /// nothing when it is missing or not yet initialised. The raw id is
    /// private to this machine: derive from it, never send or show it.
    static std::optional<std::string> machineId();

    /// Facts that tests put in place of the system's.
    struct Emulation {
        SystemVersion version;
        std::optional<std::string> model;
        std::optional<std::string> machineId;
    };
    /// Answers from `emulation` until it is reset with nothing.
    static void emulate(std::optional<Emulation> emulation);
};

}  // namespace plat
