/*
 * Finds entries by a linear scan in which the first match wins, and hands out pointers into its
 * own storage, or null when nothing matches.
 */
#include "lyrics/draw/DrawBindings.h"

#include <algorithm>

DrawBinding* DrawBindings::find(const DrawKey& key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const DrawBinding& e) { return e.key == key; });
    return it == entries_.end() ? nullptr : &*it;
}

const DrawBinding* DrawBindings::findBound(std::int64_t tag, const VirtualDraw& draw, std::uint64_t binding) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const DrawBinding& e) {
        return e.draw.get() == &draw && e.binding == binding && e.key.tag() == tag;
    });
    return it == entries_.end() ? nullptr : &*it;
}

// Moves the entry out before erasing it, so a pointer that find gave for it must not be used
// afterwards. On a miss `out` stays untouched.
bool DrawBindings::take(const DrawKey& key, DrawBinding& out) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const DrawBinding& e) { return e.key == key; });
    if (it == entries_.end()) return false;
    out = std::move(*it);
    entries_.erase(it);
    return true;
}
