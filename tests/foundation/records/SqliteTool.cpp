/*
 * Passes the database path and the SQL to the sqlite3 program, records a nonzero exit as a
 * non-fatal failure and still returns the output.
 */
#include "SqliteTool.h"

#include "support/Process.h"

#include <gtest/gtest.h>

namespace test {

std::string sqliteShell(const std::filesystem::path& file, const std::string& sql) {
    const auto result = runProcess({"sqlite3", "-batch", file.string(), sql});
    EXPECT_EQ(result.exitCode, 0) << "sqlite3 failed on: " << sql;
    return result.output;
}

}  // namespace test
