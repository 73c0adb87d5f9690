/*
 * Joins the decoded text of a folder's day files for tests to search; a file that can't be read
 * adds nothing.
 */
#include "LogFolder.h"

#include "foundation/log/LogBlock.h"
#include "platform/files/AtomicFile.h"

#include <algorithm>
#include <vector>

namespace test {

std::string readLogFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".xlog") files.push_back(entry.path());
    // Directory order is unspecified; under one prefix, the day numbers in the names sort by date.
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& file : files) text += applog::decodeLogBlocks(plat::readWholeFile(file).value_or("")).text;
    return text;
}

}  // namespace test
