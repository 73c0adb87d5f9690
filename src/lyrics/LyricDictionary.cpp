/*
 * Packs a parsed lyric into one dictionary keyed by type, with built lines converted by
 * `LyricLine::toValue`.
 */
#include "lyrics/LyricDictionary.h"

#include <utility>

plat::Value LyricDictionary::toValue() const {
    plat::Dictionary result;
    // Tests presence, not size: a lyric with zero key lines still gets "0" with an empty array,
    // while the other two keys are left out when empty.
    if (keyLines) {
        plat::Array lines;
        lines.reserve(keyLines->size());
        for (const LyricLine& line : *keyLines) lines.push_back(line.toValue());
        result.set("0", plat::Value(std::move(lines)));
    }
    if (!translation.empty()) result.set("1", plat::Value(translation));
    if (!pronunciation.empty()) {
        plat::Array lines;
        lines.reserve(pronunciation.size());
        for (const LyricPronunciation& entry : pronunciation) {
            if (const auto* line = std::get_if<LyricLine>(&entry)) {
                lines.push_back(line->toValue());
            } else {
                // An entry without a built line goes in unchanged, so the positions in the list
                // are kept.
                lines.push_back(std::get<plat::Value>(entry));
            }
        }
        result.set("2", plat::Value(std::move(lines)));
    }
    return plat::Value(std::move(result));
}
