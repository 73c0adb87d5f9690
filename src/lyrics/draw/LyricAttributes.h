#pragma once

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Shadow.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

/// The names under which lyric styles contribute to the look of lyric text.
inline constexpr std::string_view NSFontAttributeName = "NSFontAttributeName";
inline constexpr std::string_view NSForegroundColorAttributeName = "NSForegroundColorAttributeName";
inline constexpr std::string_view NSStrokeColorAttributeName = "NSStrokeColorAttributeName";
/// A number: a percentage of the point size; negative fills and outlines.
inline constexpr std::string_view NSStrokeWidthAttributeName = "NSStrokeWidthAttributeName";
inline constexpr std::string_view NSShadowAttributeName = "NSShadowAttributeName";

/// What one attribute name holds: a font, a colour, a number or a shadow.
using LyricAttributeValue = std::variant<plat::Font, plat::Color, double, plat::Shadow>;
using LyricAttributeKeys = std::vector<std::string_view>;
using LyricAttributeValues = std::vector<LyricAttributeValue>;
/// Attribute name → value; looked up by `std::string_view` without a copy.
using LyricAttributes = std::map<std::string, LyricAttributeValue, std::less<>>;

/// The text look the attributes describe. A name that is missing, or holds
/// a value of another kind, leaves that part of the look at the kit's
/// default.
plat::TextAttributes textAttributes(const LyricAttributes& attributes);
