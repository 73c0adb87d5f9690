#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace plat {

// The application's bundled resources: files shipped with the program in its
// resource folder. By default that is the folder "Resources" beside the
// running program; tests point it elsewhere.

std::filesystem::path resourceFolder();
void setResourceFolder(std::filesystem::path folder);

/// The regular file "name.type" in the resource folder, when there is one.
std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type);

}  // namespace plat
