/*
 * Makes a missing chain of folders without throwing on file system errors, which are reported as
 * text and not returned.
 */
#include "foundation/folders/CreateFolder.h"

#include "foundation/LogHelper.h"

#include <cstdio>

namespace fs = std::filesystem;

void createFolderIfNeed(const fs::path& path) {
    if (path.empty()) {
        PLIMO_LOG_DEBUG("DirectoryManager", "error occured when create directory");
        return;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and is left
    // alone.
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return;
    fs::create_directories(path, ec);
    if (ec) std::fprintf(stderr, "error occured when create url:%s: %s\n", path.c_str(), ec.message().c_str());
}
