#pragma once

#include <filesystem>
#include <string>

namespace test {

/// The text of every day file ("*.xlog") in a log folder, oldest day first.
std::string readLogFolder(const std::filesystem::path& folder);

}  // namespace test
