#pragma once

#include <filesystem>
#include <string>

namespace plat {

/// The URI a command-line argument names, as a desktop launcher passes
/// them: a URI stays as it stands; a path, relative ones taken from
/// `folder`, becomes a "file://" URI with its escapes. An argument that looks
/// like a URI but names an existing file is that file.
std::string commandLineURI(const std::string& argument, const std::filesystem::path& folder);

}  // namespace plat
