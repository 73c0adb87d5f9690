/*
 * Resolves resource paths against one process-wide folder, created on first use and held behind a
 * mutex, so lookups and a change of folder may come from different threads.
 */
#include "platform/files/Bundle.h"

#include <mutex>
#include <string>

namespace plat {
namespace {

std::filesystem::path defaultResourceFolder() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // For a program at /opt/app/run this gives /opt/app/Resources; if the link cannot be read, the
    // relative path depends on the working directory.
    return ec ? std::filesystem::path("Resources") : program.parent_path() / "Resources";
}

struct Folder {
    std::mutex mutex;
    std::filesystem::path path = defaultResourceFolder();
};

Folder& folder() {
    static Folder shared;
    return shared;
}

}  // namespace

std::filesystem::path resourceFolder() {
    std::lock_guard lock(folder().mutex);
    // The copy is made while the lock is held, so the caller's path is unaffected by a later
    // setResourceFolder.
    return folder().path;
}

void setResourceFolder(std::filesystem::path path) {
    std::lock_guard lock(folder().mutex);
    folder().path = std::move(path);
}

std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type) {
    std::string fileName(name);
    // "icon" with "png" looks up "icon.png"; an empty type leaves the name without a trailing dot.
    if (!type.empty()) fileName.append(".").append(type);
    auto path = resourceFolder() / fileName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

}  // namespace plat
