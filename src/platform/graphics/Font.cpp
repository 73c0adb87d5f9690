/*
 * Turns a family, size and weight into a Pango font description and answers questions about the
 * font from it. The factories build one with `describe` and pass it to the private constructor,
 * which takes ownership; copies, `bold` and `withSize` start from a fresh copy, so changing one
 * font leaves the others alone. Sizes are stored times PANGO_SCALE and divided again on reading.
 * Line metrics are not kept: each call asks Pango for them through `textContext()`.
 */
#include "platform/graphics/Font.h"

#include "platform/graphics/TextContext.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <utility>

namespace plat {
namespace {

// Pairs by place on the scale, not by name: `ultraLight` is the lightest here, so it takes Pango's
// THIN, and `thin` takes ULTRALIGHT. The rising order decides ties in `weight()`.
constexpr std::array<std::pair<Font::Weight, PangoWeight>, 9> kWeights{{
    {Font::Weight::ultraLight, PANGO_WEIGHT_THIN},
    {Font::Weight::thin, PANGO_WEIGHT_ULTRALIGHT},
    {Font::Weight::light, PANGO_WEIGHT_LIGHT},
    {Font::Weight::regular, PANGO_WEIGHT_NORMAL},
    {Font::Weight::medium, PANGO_WEIGHT_MEDIUM},
    {Font::Weight::semibold, PANGO_WEIGHT_SEMIBOLD},
    {Font::Weight::bold, PANGO_WEIGHT_BOLD},
    {Font::Weight::heavy, PANGO_WEIGHT_ULTRABOLD},
    {Font::Weight::black, PANGO_WEIGHT_HEAVY},
}};

// The caller owns the result. An absolute size keeps Pango from scaling it by the screen
// resolution: 13 is stored as 13 × 1024 = 13312 and stays 13 units of user space.
PangoFontDescription* describe(std::string_view family, double size, Font::Weight weight) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, std::string(family).c_str());
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    for (const auto& [ours, pango] : kWeights) {
        if (ours == weight) pango_font_description_set_weight(description, pango);
    }
    return description;
}

// Fontconfig's own match is looser than equality, so each listed name is compared again, exactly;
// a name that differs only in case is not found.
bool familyInstalled(std::string_view family) {
    FcPattern* pattern = FcPatternCreate();
    const std::string name(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = false;
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcChar8* candidate = nullptr;
        // One font can carry several family names, such as translated ones, so every index is
        // tried. `candidate` points into the font set and must be compared before that is
        // destroyed.
        for (int n = 0; !found && FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &candidate) == FcResultMatch; ++n) {
            found = name == reinterpret_cast<const char*>(candidate);
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace

Font Font::systemFont(double size, Weight weight) { return Font(describe(kSystemFamilies, size, weight)); }

std::optional<Font> Font::named(std::string_view family, double size) {
    if (family.empty() || !familyInstalled(family)) return std::nullopt;
    return Font(describe(family, size, Weight::regular));
}

Font Font::requested(std::string_view family, double size) { return Font(describe(family, size, Weight::regular)); }

Font::Font(const Font& other) : description_(pango_font_description_copy(other.description_.get())) {}

// The copy is made before `reset` frees the old description; the self check only spares a needless
// copy.
Font& Font::operator=(const Font& other) {
    if (this != &other) description_.reset(pango_font_description_copy(other.description_.get()));
    return *this;
}

// Compares the descriptions, not the faces they load: two families that fall back to the same face
// are still unequal.
bool operator==(const Font& a, const Font& b) {
    return pango_font_description_equal(a.description_.get(), b.description_.get());
}

std::string Font::familyName() const {
    const char* family = pango_font_description_get_family(description_.get());
    return family ? family : "";
}

double Font::pointSize() const {
    return static_cast<double>(pango_font_description_get_size(description_.get())) / PANGO_SCALE;
}

// Picks the table entry with the smallest distance. Only a strictly smaller one replaces the last,
// so a tie goes to the lighter weight: 350 lies 50 from both light (300) and regular (400) and
// gives light.
Font::Weight Font::weight() const {
    const PangoWeight pango = pango_font_description_get_weight(description_.get());
    Weight nearest = Weight::regular;
    int distance = 1000;
    for (const auto& [ours, theirs] : kWeights) {
        if (std::abs(theirs - pango) < distance) {
            distance = std::abs(theirs - pango);
            nearest = ours;
        }
    }
    return nearest;
}

Font Font::bold() const {
    PangoFontDescription* description = pango_font_description_copy(description_.get());
    pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
    return Font(description);
}

Font Font::withSize(double size) const {
    PangoFontDescription* description = pango_font_description_copy(description_.get());
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    return Font(description);
}

namespace {

struct Metrics {
    double ascent;
    double descent;
    double height;
};

// The metrics object is ours to release, so the values are copied out, in points, before the
// unref.
Metrics metricsOf(const PangoFontDescription* description) {
    PangoFontMetrics* metrics = pango_context_get_metrics(textContext(), description, nullptr);
    const Metrics result{static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE,
                         static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE,
                         static_cast<double>(pango_font_metrics_get_height(metrics)) / PANGO_SCALE};
    pango_font_metrics_unref(metrics);
    return result;
}

}  // namespace

double Font::ascender() const { return metricsOf(description_.get()).ascent; }
double Font::descender() const { return -metricsOf(description_.get()).descent; }

// With height 17, ascent 12 and descent 3 the gap is 2. Pango reports height 0 when it has none,
// and the clamp then gives 0 rather than a negative gap.
double Font::leading() const {
    const Metrics m = metricsOf(description_.get());
    return std::max(0.0, m.height - m.ascent - m.descent);
}

}  // namespace plat
