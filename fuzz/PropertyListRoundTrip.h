#pragma once

#include "platform/value/PropertyList.h"

#include <cstdint>
#include <string_view>

namespace fuzz {

inline void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// Settings files and stored lists are read back after every save, so a
// value a reader accepted must write as XML, and whatever is written in
// either format must read back. Binary lists may refuse text that is not
// UTF-8. Equality is not required: dates pass through whole seconds and
// microseconds, and a NaN is not equal to itself.
inline void ParseAndWriteBack(std::string_view data) {
    const auto value = plat::plist::parse(data);
    if (!value || !plat::plist::canHold(*value)) return;
    const auto xml = plat::plist::serialize(*value, plat::plist::Format::Xml);
    Require(xml && plat::plist::parse(*xml));
    if (const auto binary = plat::plist::serialize(*value, plat::plist::Format::Binary)) {
        Require(plat::plist::parse(*binary).has_value());
    }
}

}  // namespace fuzz
