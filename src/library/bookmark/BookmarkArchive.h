#pragma once

#include "platform/value/Value.h"

#include <filesystem>
#include <string_view>

// A table of bookmarks as it is archived: a binary property list of one
// dictionary, key → bookmark bytes, in the table's order. Threads: any.

/// The table in the archive's bytes. Damaged data, or data that is not a
/// dictionary, gives an empty table; entries whose value is not bytes are
/// left out.
plat::Dictionary readBookmarkArchive(std::string_view data);

/// The table in the archive file; an empty table when the file is missing or
/// damaged. A damaged file is logged and set aside (`plat::keepUnreadableFile`).
plat::Dictionary loadBookmarkArchive(const std::filesystem::path& file);

/// Writes the archive whole or not at all; false on failure.
bool saveBookmarkArchive(const std::filesystem::path& file, const plat::Dictionary& table);
