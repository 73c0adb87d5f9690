/*
 * Answers questions about the kernel release, the hardware name and the machine id by asking the
 * system anew on each call. Each query first takes a copy of the emulation under its mutex; when
 * one is set, it replaces the system's answer entirely, even where its own field is empty.
 */
#include "platform/system/SystemInfo.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <mutex>

namespace plat {
namespace {

std::mutex emulationMutex;
std::optional<SystemInfo::Emulation> emulation;

// Returns a copy, so callers can use it after the lock is released while another thread replaces
// the original.
std::optional<SystemInfo::Emulation> currentEmulation() {
    const std::lock_guard lock(emulationMutex);
    return emulation;
}

/// The first line of a small system file, without trailing white space or
/// the zero byte that device-tree strings end with; nothing when unreadable
/// or empty.
std::optional<std::string> firstLineOf(const char* path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    while (!line.empty() && (std::isspace(static_cast<unsigned char>(line.back())) || line.back() == '\0')) {
        line.pop_back();
    }
    if (line.empty()) return std::nullopt;
    return line;
}

// Upper-case digits are refused, as is any placeholder text of another length or alphabet.
bool isMachineId(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// For "6.1.0-18-amd64" the loop reads 6, 1 and 0 and ends with the array full; for "6.1-rc2" it
// stops at the "-" and the patch number stays 0.
SystemVersion SystemVersion::fromText(std::string_view text) {
    std::array<std::int64_t, 3> numbers{};
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto [next, error] = std::from_chars(position, end, numbers[i]);
        // On text without a number from_chars leaves the element at its initial 0.
        if (error != std::errc{}) break;
        if (next == end || *next != '.') break;
        position = next + 1;
    }
    return {numbers[0], numbers[1], numbers[2]};
}

SystemVersion SystemInfo::operatingSystemVersion() {
    if (const auto emulated = currentEmulation()) return emulated->version;
    utsname names{};
    if (::uname(&names) != 0) return {};
    return SystemVersion::fromText(names.release);
}

std::optional<std::string> SystemInfo::hardwareModel() {
    if (const auto emulated = currentEmulation()) return emulated->model;
    if (auto model = firstLineOf("/sys/devices/virtual/dmi/id/product_name")) return model;
    return firstLineOf("/proc/device-tree/model");
}

std::optional<std::string> SystemInfo::machineId() {
    if (const auto emulated = currentEmulation()) return emulated->machineId;
    // Older systems keep the id only where D-Bus put it.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        // A file whose first line is not a valid id does not end the search; the next path is
        // tried.
        if (auto id = firstLineOf(path); id && isMachineId(*id)) return id;
    }
    return std::nullopt;
}

void SystemInfo::emulate(std::optional<Emulation> replacement) {
    const std::lock_guard lock(emulationMutex);
    emulation = std::move(replacement);
}

}  // namespace plat
