/*
 * Formats a count of milliseconds as minutes and seconds, and styles a time label's text in up to
 * four runs. The styling works on byte offsets into UTF-8 text: it first settles three cut points,
 * then appends the slices between them in order, so the result holds the whole text unchanged.
 */
#include "mv/MVView.h"

#include "platform/graphics/Font.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double kDigitsSize = 14;
constexpr double kDurationSize = 13;
constexpr double kDurationAlpha = 0.5;
/// Without a "/", how many characters take each look.
constexpr std::size_t kPlainFirstLength = 5;
constexpr std::size_t kPlainSecondLength = 8;

/// The byte offset of the character `count` characters into `text`, or its size.
std::size_t characterOffset(const std::string& text, std::size_t from, std::size_t count) {
    // Bytes of the form 10xxxxxx continue a character, so each step passes one lead byte and its
    // continuations, and no cut falls inside a character.
    std::size_t offset = from;
    for (; offset < text.size() && count > 0; --count) {
        ++offset;
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
    }
    return offset;
}

}  // namespace

std::string MVView::TimeIntervalToString(double ms) {
    // Truncation drops the part second: 65999 ms is 65 s and shows "01:05".
    const double seconds = std::trunc(ms / 1000);
    // Past int64's range the division into minutes has no defined result.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 0x1p63) return "00:00";
    const auto whole = static_cast<std::int64_t>(seconds);
    char text[48];
    // Minutes are not folded into hours, and the precision is only a minimum of two digits:
    // 3725000 ms shows "62:05".
    std::snprintf(text, sizeof text, "%.2" PRId64 ":%.2" PRId64, whole / 60, whole % 60);
    return text;
}

plat::AttributedString MVView::timeLabelText(const std::string& text) {
    plat::TextAttributes digits;
    digits.font = plat::Font::systemFont(kDigitsSize);
    digits.foreground = plat::Color::white();
    plat::TextAttributes duration;
    duration.font = plat::Font::systemFont(kDurationSize);
    duration.foreground = plat::Color{1, 1, 1, kDurationAlpha};
    plat::TextAttributes rest;
    rest.font = plat::Font::systemFont(kDigitsSize);

    std::size_t firstEnd = 0;
    std::size_t secondBegin = 0;
    std::size_t secondEnd = 0;
    if (const auto slash = text.find('/'); slash != std::string::npos) {
        // The space before the "/" keeps the label's own colour.
        firstEnd = slash == 0 ? 0 : slash - 1;
        while (firstEnd > 0 && (static_cast<unsigned char>(text[firstEnd]) & 0xC0) == 0x80) --firstEnd;
        // The "/" belongs to the dimmed run: "01:05 / 03:20" splits into "01:05", the space, and
        // "/ 03:20".
        secondBegin = slash;
        secondEnd = text.size();
    } else {
        firstEnd = characterOffset(text, 0, kPlainFirstLength);
        secondBegin = firstEnd;
        secondEnd = characterOffset(text, secondBegin, kPlainSecondLength);
    }
    plat::AttributedString shown;
    const auto add = [&](std::size_t begin, std::size_t end, const plat::TextAttributes& attributes) {
        // Empty slices are skipped, so cut points may coincide, as they do for an empty text.
        if (end > begin) shown.append(text.substr(begin, end - begin), attributes);
    };
    add(0, firstEnd, digits);
    add(firstEnd, secondBegin, rest);
    add(secondBegin, secondEnd, duration);
    add(secondEnd, text.size(), rest);
    return shown;
}
