/*
 * Cuts a file name into base name, singer and title: the extension's text is taken out first, then
 * the first two hyphens of what is left mark the parts.
 */
#include "library/files/SongFileName.h"

namespace {

// `part` must not be empty: `find` would then match at `at` again and again and the loop would
// never advance. The `ext.empty()` branch below keeps that case away.
std::string withoutEvery(std::string_view text, std::string_view part) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t found = text.find(part, at);
        result.append(text.substr(at, found - at));
        if (found == std::string_view::npos) break;
        at = found + part.size();
    }
    return result;
}

}  // namespace

SongFileName songFileName(std::string_view fileName, std::string_view ext) {
    SongFileName name;
    if (ext.empty()) {
        name.baseName = fileName;
    } else {
        name.baseName = withoutEvery(fileName, ext);
        // What is left of ".ext" is its dot.
        if (!name.baseName.empty()) name.baseName.pop_back();
    }
    // "A-B-C.mp3" gives singer "A" and title "B", while the base name stays "A-B-C".
    const std::size_t firstHyphen = name.baseName.find('-');
    if (firstHyphen == std::string::npos) return name;
    const std::size_t secondHyphen = name.baseName.find('-', firstHyphen + 1);
    name.singer = name.baseName.substr(0, firstHyphen);
    name.title = name.baseName.substr(
        firstHyphen + 1, secondHyphen == std::string::npos ? std::string::npos : secondHyphen - firstHyphen - 1);
    return name;
}
