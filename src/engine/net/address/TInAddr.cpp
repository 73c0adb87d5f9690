/*
 * Converts address values to and from text and tells unset ones apart, with the family deciding
 * how many of the 16 bytes count.
 */
#include "engine/net/address/TInAddr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace communicate {

std::string TInAddr::ToString() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family == kFamilyIPv6) {
        if (!::inet_ntop(AF_INET6, address.data(), text, sizeof text)) return {};
        return text;
    }
    if (family == kFamilyIPv4) {
        ::inet_ntop(AF_INET, address.data(), text, sizeof text);
        return text;
    }
    return {};
}

bool TInAddr::IsAny() const {
    const auto zero = [](std::uint8_t b) { return b == 0; };
    // Only the first four bytes belong to an IPv4 address.
    if (family == kFamilyIPv4) return std::all_of(address.begin(), address.begin() + 4, zero);
    if (family == kFamilyIPv6) return std::all_of(address.begin(), address.end(), zero);
    return true;
}

TInAddr TInAddr::FromIPv4String(const std::string& text) {
    TInAddr result;
    // `inet_addr` returns network byte order, so the bytes are stored as they are.
    const in_addr_t parsed = ::inet_addr(text.c_str());
    std::memcpy(result.address.data(), &parsed, sizeof parsed);
    return result;
}

}  // namespace communicate
