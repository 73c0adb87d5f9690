/*
 * Walks delimited texts and hands the pieces to a callback. They are views into the caller's text,
 * so a callback that keeps one depends on that text staying alive. Both readers share ForEachPiece
 * and differ in what they do with a piece.
 */
#include "engine/net/common/SplitKeyValues.h"

#include "engine/net/common/ScanInt.h"

namespace common {

namespace {

// A separator at the very end closes the last piece and opens none.
void ForEachPiece(std::string_view text, char separator, const std::function<void(std::string_view)>& each) {
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        each(text.substr(0, end));
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

bool SplitKeyValues(std::string_view text,
                    const std::function<void(std::string_view key, std::string_view value)>& each) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view key = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 1);
    // The result reports the colon, so this test comes after the search for it.
    if (!each) return true;
    ForEachPiece(rest, '|', [&](std::string_view piece) { each(key, piece); });
    return true;
}

void SplitKeyNumbers(std::string_view text,
                     const std::function<void(std::string_view key, std::int32_t number)>& each) {
    if (!each) return;
    ForEachPiece(text, ',', [&](std::string_view item) {
        const std::size_t colon = item.find(':');
        // This leaves only the lambda; the walk goes on with the next item.
        if (colon == std::string_view::npos || colon == 0) return;
        std::int32_t number = 0;
        // The text a:5,b:0,:7,d:9x reports a with 5 and d with 9.
        if (ScanInt(item.substr(colon + 1), number) && number > 0) each(item.substr(0, colon), number);
    });
}

}  // namespace common
