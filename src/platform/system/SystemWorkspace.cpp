#include "platform/system/SystemWorkspace.h"

#include "platform/system/SpawnDetached.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

namespace plat {

namespace {

// "scheme:" as URLs begin: a letter, then letters, digits, "+", "-" or ".".
bool startsWithScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

std::mutex currentWorkspaceMutex;
std::shared_ptr<Workspace> installedWorkspace;

}  // namespace

std::shared_ptr<Workspace> Workspace::current() {
    std::lock_guard lock(currentWorkspaceMutex);
    if (!installedWorkspace) installedWorkspace = std::make_shared<SystemWorkspace>();
    return installedWorkspace;
}

void Workspace::setCurrent(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(currentWorkspaceMutex);
    installedWorkspace = std::move(workspace);
}

std::optional<Error> SystemWorkspace::openURL(const std::string& url) {
    if (!startsWithScheme(url))
        return Error(kWorkspaceErrorDomain, EINVAL, Value{{Error::kLocalizedDescriptionKey, "not a URL"}});
    const auto opener = findOnPath("xdg-open");
    if (!opener)
        return Error(kWorkspaceErrorDomain, ENOENT, Value{{Error::kLocalizedDescriptionKey, "xdg-open not found"}});
    return spawnDetached(*opener, {"xdg-open", url});
}

bool SystemWorkspace::openFile(const std::filesystem::path& path) {
    // A relative path could start with "-" and be read as an option.
    if (!path.is_absolute()) return false;
    const auto opener = findOnPath("xdg-open");
    return opener && !spawnDetached(*opener, {"xdg-open", path.string()});
}

bool SystemWorkspace::revealFile(const std::filesystem::path& path) {
    // The opener cannot select an item: the folder that holds it opens.
    if (!path.is_absolute()) return false;
    auto item = path.lexically_normal();
    if (!item.has_filename()) item = item.parent_path();
    // Only a folder goes to the opener: for a file it would open or run it.
    std::error_code error;
    const auto folder = std::filesystem::canonical(item.parent_path(), error);
    if (error || !std::filesystem::is_directory(folder, error)) return false;
    return openFile(folder);
}

std::optional<Error> SystemWorkspace::launchNewInstance() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return Error(kWorkspaceErrorDomain, error.value(), Value{{Error::kLocalizedDescriptionKey, error.message()}});
    // The link itself still runs the program when its file was replaced.
    return spawnDetached("/proc/self/exe", {self.string()});
}

}  // namespace plat
