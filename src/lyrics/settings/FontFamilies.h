#pragma once

#include <string>
#include <string_view>
#include <vector>

// The font families the lyric settings offer, and how their names show.

/// The offered families in their order: the eight designed ones, then the
/// Chinese families this system installs, none of the eight shipping with
/// Linux.
const std::vector<std::string>& offeredFontFamilies();
/// The offered families for which a font of exactly that name is installed.
std::vector<std::string> installedOfferedFontFamilies();
/// The name as shown to the user: every "-简" removed.
std::string displayNameOfFamily(std::string_view family);
