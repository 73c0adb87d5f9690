#pragma once

#include <string>

namespace plat {

/// A font as a family and a point size. The system font is the family list
/// that Pango falls back along per character.
class Font {
public:
    static constexpr const char* kSystemFamily = "DejaVu Sans, Noto Sans CJK SC";
    static constexpr double kSystemFontSize = 13;

    Font(std::string family, double pointSize) : family_(std::move(family)), pointSize_(pointSize) {}
    static Font systemFont(double pointSize = kSystemFontSize) { return {kSystemFamily, pointSize}; }

    const std::string& familyName() const { return family_; }
    double pointSize() const { return pointSize_; }
    friend bool operator==(const Font&, const Font&) = default;

private:
    std::string family_;
    double pointSize_;
};

}  // namespace plat
