#pragma once

#include <pango/pango.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

/// A font: a family (or a list of families, tried per character) at a
/// size in points, with a weight. Metrics come from Pango on this thread.
class Font {
public:
    enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

    /// The families every machine that ran scripts/setup has: Latin from the
    /// first, Chinese from the second.
    static constexpr std::string_view kSystemFamilies = "DejaVu Sans, Noto Sans CJK SC";
    /// The size of a control's text until it is given a font.
    static constexpr double kSystemFontSize = 13;

    static Font systemFont(double size, Weight weight = Weight::regular);
    static Font boldSystemFont(double size) { return systemFont(size, Weight::bold); }
    /// Nothing when no installed family has exactly this name.
    static std::optional<Font> named(std::string_view family, double size);
    /// The family as asked, installed or not: where it is missing,
    /// fontconfig draws with the nearest family it has.
    static Font requested(std::string_view family, double size);

    Font(const Font& other);
    Font& operator=(const Font& other);
    Font(Font&&) noexcept = default;
    Font& operator=(Font&&) noexcept = default;
    ~Font() = default;
    friend bool operator==(const Font& a, const Font& b);

    std::string familyName() const;
    double pointSize() const;
    Weight weight() const;
    /// The same font in bold.
    Font bold() const;
    /// The same font at another size.
    Font withSize(double size) const;

    double ascender() const;
    /// Below the baseline, so negative.
    double descender() const;
    /// The gap between one line's descent and the next line's ascent.
    double leading() const;

    const PangoFontDescription* description() const { return description_.get(); }

private:
    struct DescriptionDeleter {
        void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
    };
    explicit Font(PangoFontDescription* description) : description_(description) {}

    std::unique_ptr<PangoFontDescription, DescriptionDeleter> description_;
};

}  // namespace plat
