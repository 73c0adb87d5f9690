/*
 * Reads a salt from the bundled property list and accepts it only in its expected form. The enum
 * value picks a key, a length and a character test, and the value read must satisfy both checks. A
 * missing resource, file or key ends in the same log line and empty result as a malformed value.
 */
#include "download/tracker/TrackerSalts.h"

#include "foundation/LogHelper.h"
#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

struct Form {
    const char* key;
    std::size_t length;
    bool (*allowed)(char);
};

bool isPrintableAscii(char c) { return c >= ' ' && c < 0x7f; }
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

Form formOf(TrackerSalt salt) {
    switch (salt) {
        case TrackerSalt::Song: return {"song", 9, isPrintableAscii};
        case TrackerSalt::MV: return {"mv", 12, isPrintableAscii};
        case TrackerSalt::Cloud: return {"cloud", 40, isLowerHex};
    }
    return {"", 0, isLowerHex};
}

}  // namespace

std::optional<std::string> trackerSalt(TrackerSalt salt) {
    const Form form = formOf(salt);
    std::optional<plat::Value> salts;
    if (const auto path = plat::pathForResource("TrackerSalts", "plist")) salts = plat::plist::readFile(*path);
    const std::string_view value = salts ? (*salts)[form.key].stringRef() : std::string_view();
    // An eight-character "song" fails on length; a 40-character "cloud" containing 'A' fails in
    // isLowerHex.
    if (value.size() == form.length && std::ranges::all_of(value, form.allowed)) return std::string(value);
    PLIMO_LOG_ERROR("TrackerInfo", "tracker salt \"%s\" is missing or malformed in TrackerSalts.plist", form.key);
    return std::nullopt;
}
