/*
 * Turns the text of the kernel's two route tables into one status number. Each table is cut into
 * lines and columns, lines that are not usable default routes are dropped, and the interface name
 * of the first one left decides the result. The parsing takes plain text, so it works without a
 * running system's tables; only currentRouteTableStatus() touches /proc.
 */
#include "platform/net/RouteTableStatus.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace plat {

namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT

// The returned views point into `line`, whose text must outlive them. Runs of blanks count as one
// separator.
std::vector<std::string_view> routeTableColumns(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while ((start = line.find_first_not_of(" \t", start)) != std::string_view::npos) {
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        out.push_back(line.substr(start, end - start));
        start = end;
    }
    return out;
}

// The whole text must be hexadecimal: "0003" gives 3, while an empty text or "0x3" gives nothing,
// since parsing stops at the "x".
std::optional<unsigned> hexNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool usable(std::string_view interface, std::string_view flagsText) {
    const auto flags = hexNumber(flagsText);
    return flags && (*flags & kRouteUp) && !(*flags & kRouteReject) && interface != "lo";
}

// Calls `onDefault` with the interface of each usable default route.
template <typename OnDefault>
void eachDefaultRoute(std::string_view table, bool ipv6, OnDefault onDefault) {
    std::size_t start = 0;
    while (start < table.size()) {
        const std::size_t end = std::min(table.find('\n', start), table.size());
        const auto parts = routeTableColumns(table.substr(start, end - start));
        // Advanced before the filters below, since their `continue` would otherwise repeat the
        // same line forever.
        start = end + 1;
        if (!ipv6) {
            // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
            if (parts.size() < 8 || hexNumber(parts[1]) != 0u || hexNumber(parts[7]) != 0u) continue;
            if (usable(parts[0], parts[3])) onDefault(parts[0]);
        } else {
            // destination prefix-length source prefix-length next-hop metric refcount use flags interface
            if (parts.size() < 10 || parts[0] != std::string_view("00000000000000000000000000000000") ||
                parts[1] != "00") {
                continue;
            }
            if (usable(parts[9], parts[8])) onDefault(parts[9]);
        }
    }
}

std::optional<std::string> readProcFile(const char* path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int routeTableStatus(std::string_view ipv4Table, std::string_view ipv6Table) {
    int status = 0;
    const auto consider = [&status](std::string_view interface) {
        // The first route wins and IPv4 is read first, so eth0 there and wwan0 in the IPv6 table
        // give 2.
        if (status == 0) status = interface.starts_with("wwan") ? 1 : 2;
    };
    eachDefaultRoute(ipv4Table, false, consider);
    eachDefaultRoute(ipv6Table, true, consider);
    return status;
}

int currentRouteTableStatus() {
    const auto ipv4 = readProcFile("/proc/net/route");
    const auto ipv6 = readProcFile("/proc/net/ipv6_route");
    // One unreadable table counts as empty, so a system without IPv6 still gets its status from
    // IPv4.
    if (!ipv4 && !ipv6) return -1;
    return routeTableStatus(ipv4.value_or(""), ipv6.value_or(""));
}

}  // namespace plat
