/*
 * Cuts UTF-8 text at ICU's character boundaries, found in a UTF-16 copy, and converts each span
 * back to UTF-8.
 */
#include "lyrics/view/ComposedCharacters.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

std::vector<std::string> composedCharacterSequences(std::string_view text) {
    std::vector<std::string> sequences;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A failure gives an empty list, just as empty text does, so a caller can't tell the two
    // apart.
    if (U_FAILURE(status) || !breaks) return sequences;
    breaks->setText(unicode);
    // Each boundary ends one piece and starts the next, so the pieces cover the text without gaps.
    for (std::int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        sequences.push_back(std::move(piece));
    }
    return sequences;
}
