/*
 * Supplies lyric data, exact text widths and a ready-styled view to the tests. The builders nest
 * plain arrays into the type-keyed dictionary that the view's setLyrics takes. For as long as a
 * ScopedTextWidths lives, the process-wide measure hook answers from its table, so it has to exist
 * before the view measures anything.
 */
#include "LyricViewKit.h"

#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "platform/graphics/Font.h"
#include "platform/text/Utf16.h"
#include "support/ProgramViewContext.h"

namespace viewkit {

plat::Value line(std::int64_t begin, std::int64_t duration, const std::vector<Word>& words) {
    // The line's text is joined from its words, so prefixes of the words are prefixes of the text.
    // Durations are not checked against the line's, which lets a test give words that end early.
    std::string text;
    plat::Array list;
    for (const Word& word : words) {
        text += word.text;
        list.push_back(
            plat::Value(plat::Array{plat::Value(word.offset), plat::Value(word.duration), plat::Value(word.text)}));
    }
    return plat::Value(plat::Array{plat::Value(begin), plat::Value(duration), plat::Value(text), plat::Value(list)});
}

plat::Value plainLine(std::int64_t begin, std::int64_t duration, const std::string& text) {
    return plat::Value(plat::Array{plat::Value(begin), plat::Value(duration), plat::Value(text)});
}

plat::Value lyrics(plat::Array keys, plat::Array translation, plat::Array pronunciation) {
    plat::Dictionary result;
    result.set("0", plat::Value(std::move(keys)));
    if (!translation.empty()) result.set("1", plat::Value(std::move(translation)));
    if (!pronunciation.empty()) result.set("2", plat::Value(std::move(pronunciation)));
    return plat::Value(std::move(result));
}

ScopedTextWidths::ScopedTextWidths(std::map<std::string, double> widths) : widths_(std::move(widths)) {
    plat::TextHooks hooks;
    // The hook keeps a bare pointer to this object and ignores the font; an unlisted "abc" is 30
    // wide. The destructor installs empty hooks instead of the former ones, so two of these
    // objects must not overlap.
    hooks.measure = [this](const plat::AttributedString& text, const plat::Font&) {
        ++measured_;
        const std::string string = text.string();
        const auto found = widths_.find(string);
        const double width =
            found != widths_.end() ? found->second : 10.0 * static_cast<double>(plat::utf16Length(string));
        return plat::Size{width, 20};
    };
    plat::setTextHooks(std::move(hooks));
}

ScopedTextWidths::~ScopedTextWidths() { plat::setTextHooks({}); }

std::shared_ptr<LyricView> makeView(plat::Size size) {
    auto view = LyricView::create({0, 0, size.width, size.height}, test::programViewContext());
    const auto font = std::make_shared<FontLyricStyle>(plat::Font::systemFont(20));
    view->setDrawStyles(
        {font, std::make_shared<ColorLyricStyle>(std::vector{plat::Color::white()}, std::vector<plat::Color>{})},
        "nodraw");
    view->setDrawStyles(
        {font, std::make_shared<ColorLyricStyle>(std::vector<plat::Color>{{1, 0, 0, 1}}, std::vector<plat::Color>{})},
        "draw");
    view->setStyleNames({"nodraw", "draw"});
    return view;
}

std::vector<double> wordWidths(const LineWordInfo& info) {
    std::vector<double> widths;
    for (const WordData& word : info.keyWords) widths.push_back(word.width);
    return widths;
}

}  // namespace viewkit
