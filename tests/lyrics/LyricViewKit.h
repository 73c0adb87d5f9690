#pragma once

#include "lyrics/view/LyricView.h"
#include "platform/graphics/TextHooks.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace viewkit {

/// A word of a test line: [offset, duration, text].
struct Word {
    std::int64_t offset = 0;
    std::int64_t duration = 0;
    std::string text;
};

/// [begin, duration, text, words]; the text is the words joined.
plat::Value line(std::int64_t begin, std::int64_t duration, const std::vector<Word>& words);
/// [begin, duration, text] with no words.
plat::Value plainLine(std::int64_t begin, std::int64_t duration, const std::string& text);
/// {"0": lines}, plus "1" and "2" when given.
plat::Value lyrics(plat::Array keys, plat::Array translation = {}, plat::Array pronunciation = {});

/// Measures text through the kit's text hooks with numbers of its own, so
/// that widths are exact and fractional: a text listed in `widths` has that
/// width, any other 10 points per UTF-16 unit; every text is 20 high. Counts
/// the texts it measured. Restores the kit's measure when it goes.
class ScopedTextWidths {
public:
    explicit ScopedTextWidths(std::map<std::string, double> widths = {});
    ~ScopedTextWidths();
    ScopedTextWidths(const ScopedTextWidths&) = delete;
    ScopedTextWidths& operator=(const ScopedTextWidths&) = delete;

    void set(const std::string& text, double width) { widths_[text] = width; }
    int measured() const { return measured_; }

private:
    std::map<std::string, double> widths_;
    int measured_ = 0;
};

/// A lyric view of `size` with white "nodraw" and red "draw" styles of a
/// 20-point font, measuring in "nodraw".
std::shared_ptr<LyricView> makeView(plat::Size size);

/// The widths of a measured line's words.
std::vector<double> wordWidths(const LineWordInfo& info);

}  // namespace viewkit
