/*
 * Translates a server type into the key of its server list segment. Types 1 to 179 are answered
 * from a constant table without locking; all others go through a mutex-guarded map that starts
 * with a few entries and can be extended at run time.
 */
#include "engine/net/server/ServerTypeKey.h"

#include <iterator>
#include <map>
#include <mutex>

namespace communicate::detail {

namespace {

// The key of type t is entry t - 1.
constexpr std::int32_t kTableKeys[] = {
    2,  2,  8,  1,  7,  9,  10, 12, 12, 29,  // 1-10
    11, 5,  27, 4,  12, 1,  3,  13, 14, 19,  // 11-20
    1,  4,  22, 1,  6,  24, 16, 1,  20, 20,  // 21-30
    1,  25, 1,  31, 23, 1,  1,  1,  1,  1,   // 31-40
    15, 13, 17, 18, 18, 18, 18, 19, 1,  1,   // 41-50
    1,  1,  1,  1,  1,  21, 21, 21, 21, 28,  // 51-60
    1,  1,  27, 27, 35, 1,  1,  1,  1,  22,  // 61-70
    20, 20, 20, 1,  26, 26, 30, 26, 1,  1,   // 71-80
    0,  2,  0,  0,  0,  0,  0,  0,  0,  32,  // 81-90
    28, 0,  33, 34, 37, 38, 0,  0,  0,  28,  // 91-100
    39, 40, 41, 6,  42, 0,  0,  0,  0,  0,   // 101-110
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 111-120
    18, 43, 44, 6,  18, 20, 45, 38, 46, 28,  // 121-130
    47, 0,  48, 36, 20, 0,  49, 48, 50, 0,   // 131-140
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 141-150
    0,  0,  0,  0,  0,  51, 52, 52, 53, 54,  // 151-160
    0,  55, 0,  0,  0,  0,  58, 54, 59, 60,  // 161-170
    60, 61, 62, 0,  0,  28, 0,  0,  0,       // 171-179
};
// Catches an entry lost or added while editing, which would shift the key of every type after it.
static_assert(std::size(kTableKeys) == 179);

struct TypeMap {
    std::mutex mutex;
    std::map<std::int32_t, std::int32_t> keys{
        {300, 70},    {304, 10008}, {501, 10006}, {502, 10006}, {503, 10006},
        {504, 10006}, {505, 10006}, {550, 10007}, {551, 10007}, {600, 10008},
    };
};

// Built on first use, which C++ makes thread-safe, so callers need no set-up order.
TypeMap& TheTypeMap() {
    static TypeMap map;
    return map;
}

}  // namespace

// Type 10 reads entry 9 and gives 29; type 300 gives 70 from the initial map. A table entry of 0
// is returned as key 0, not as none, which is kept for types found in neither place.
std::optional<std::int32_t> ServerTypeKey(std::int32_t type) {
    if (type >= 1 && type <= static_cast<std::int32_t>(std::size(kTableKeys))) return kTableKeys[type - 1];
    TypeMap& map = TheTypeMap();
    std::lock_guard lock(map.mutex);
    const auto found = map.keys.find(type);
    if (found == map.keys.end()) return std::nullopt;
    return found->second;
}

void SetServerTypeKey(const std::vector<std::int32_t>& types, std::int32_t key) {
    TypeMap& map = TheTypeMap();
    // Held across the loop, so a lookup sees either none or all of the new keys.
    std::lock_guard lock(map.mutex);
    for (const std::int32_t type : types) map.keys[type] = key;
}

}  // namespace communicate::detail
