/*
 * Compares, sums and prints 16-byte hashes. The fixed span size lets HashEqual pass no end for b
 * and keeps HashSum within 0 to 4080, so a modulo of it is not negative.
 */
#include "engine/net/common/Hash.h"

#include <algorithm>
#include <numeric>

namespace common {

bool HashEqual(HashBytes a, HashBytes b) { return std::equal(a.begin(), a.end(), b.begin()); }

std::int32_t HashSum(HashBytes hash) { return std::accumulate(hash.begin(), hash.end(), std::int32_t{0}); }

std::string HashToHex(HashBytes hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (const std::uint8_t byte : hash) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace common
