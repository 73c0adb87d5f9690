/*
 * Supplies one key and one matching value, a shadow built from the stored fields; size and played
 * state change nothing.
 */
#include "lyrics/draw/ShadowLyricStyle.h"

#include "platform/graphics/Shadow.h"

std::optional<LyricAttributeKeys> ShadowLyricStyle::getAttributeKeys() const {
    return LyricAttributeKeys{NSShadowAttributeName};
}

std::optional<LyricAttributeValues> ShadowLyricStyle::getAttributeValues(plat::Size, bool) {
    return LyricAttributeValues{plat::Shadow{shadowColor_, shadowRadius_, shadowOffset_}};
}
