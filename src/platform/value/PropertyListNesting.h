#pragma once

#include <cstddef>
#include <string_view>

namespace plat::plist {

enum class NestingCheck { Fits, TooDeep, Damaged };

/// Looks at a property list before the library parses it, because the
/// library's binary reader recurses once per level and copies an object for
/// every reference to it, and its tree is freed recursively: deep or
/// self-repeating input would exhaust the stack or the time.
///
/// XML: elements may nest at most `limit` + 2 deep (the plist element and a
/// leaf element around the containers); comments, CDATA, declarations and
/// processing instructions are skipped. Binary: arrays, sets and dictionaries
/// may nest at most `limit` deep from the top object, and each of them may be
/// referenced only once (writers share only leaves, such as repeated texts);
/// offsets and references must lie inside the data. Damaged covers what the
/// walk cannot follow; the library rejects such data too.
NestingCheck checkNesting(std::string_view data, std::size_t limit);

}  // namespace plat::plist
