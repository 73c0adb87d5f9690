#pragma once

#include "library/db/Song.h"

#include <string>
#include <vector>

/// The address texts of the list, in order, leaving out any text that is
/// not a whole URL.
std::vector<std::string> songURLParseToURL(const std::vector<SongURL>& urls);

/// New, unsaved `SongURL`s for the addresses, in order, none hidden.
std::vector<SongURL> URLsParseToSongURL(const std::vector<std::string>& urls);
