/*
 * Chooses which of a host's IPv4 addresses to show, by testing each list item against fixed
 * address ranges. Every range test goes through one masked comparison of 32-bit words.
 */
#include "engine/net/address/LocalAddress.h"

#include "engine/net/address/TInAddr.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace common {

namespace {

// The word keeps network byte order; XOR, AND and the test for zero work bit by bit, so no byte
// swap is needed.
std::uint32_t FirstWord(const std::string& text) {
    const communicate::TInAddr addr = communicate::TInAddr::FromIPv4String(text);
    std::uint32_t word = 0;
    std::memcpy(&word, addr.address.data(), sizeof word);
    return word;
}

bool IsDottedIPv4(const std::string& text) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

bool IsInSubnet(const std::string& address, const std::string& network, const std::string& mask) {
    return ((FirstWord(address) ^ FirstWord(network)) & FirstWord(mask)) == 0;
}

bool IsReservedIPv4(const std::string& address) {
    return IsInSubnet(address, "127.0.0.1", "255.255.255.255") || IsInSubnet(address, "0.0.0.0", "255.255.255.255") ||
           IsInSubnet(address, "169.254.0.0", "255.255.0.0");
}

bool IsPrivateIPv4(const std::string& address) {
    return IsInSubnet(address, "10.0.0.0", "255.0.0.0") || IsInSubnet(address, "172.16.0.0", "255.240.0.0") ||
           IsInSubnet(address, "192.168.0.0", "255.255.0.0");
}

std::string PickLocalIPv4(const std::string& list) {
    std::string chosen = "0.0.0.0";
    bool haveChosen = false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string item(rest.substr(0, comma));
        // Dropping the comma too lets the loop end; without a comma the item was the last.
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        // A text that is no address would read as 255.255.255.255 and pass
        // for a public address.
        if (item.empty() || !IsDottedIPv4(item) || IsReservedIPv4(item)) continue;
        if (!IsPrivateIPv4(item)) return item;
        // Only the first private address is kept, while the scan goes on for a public one.
        if (!haveChosen) {
            chosen = item;
            haveChosen = true;
        }
    }
    return chosen;
}

}  // namespace common
