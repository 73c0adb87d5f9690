/*
 * Creates a uniquely named folder and deletes its whole tree at the end.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace test {

TempDir::TempDir() {
    // A modifiable string, because `mkdtemp` writes the final name over the X's.
    std::string pattern = (std::filesystem::temp_directory_path() / "plimo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code overload reports a failed removal without throwing from the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace test
