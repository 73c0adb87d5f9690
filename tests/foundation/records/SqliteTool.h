#pragma once

#include <filesystem>
#include <string>

namespace test {

/// Runs one statement through the sqlite3 program on the file and answers
/// its output (one line per row, columns separated by "|"). Fails the test
/// when the program fails.
std::string sqliteShell(const std::filesystem::path& file, const std::string& sql);

}  // namespace test
