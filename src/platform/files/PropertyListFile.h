#pragma once

#include "platform/value/PropertyList.h"

#include <filesystem>
#include <optional>

namespace plat::plist {

/// Reads and parses a file; nothing when it is missing or damaged.
std::optional<Value> readFile(const std::filesystem::path& path);

/// Writes the file whole or not at all: to a temporary name in the same
/// folder, synced, then renamed over the old file. False on any failure.
bool writeFile(const std::filesystem::path& path, const Value& value, Format format = Format::Xml);

}  // namespace plat::plist
