/*
 * Maps a list of files to the folders holding them and passes on what vanishes there.
 * `monitorFiles` splits the paths: readable ones become parent folders for the
 * `DirectoryListener`, unreadable ones are reported after a short delay. Both routes end in
 * `notify`, which calls whatever callback is set at that moment, and both hold the manager weakly.
 * `removeFiles` and `clear` only narrow the listener's folders.
 */
#include "library/watch/DirectoryListenerManager.h"

#include "foundation/dispatch/ZQDispatch.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace {

constexpr double kUnreadableDelaySeconds = 0.1;

std::string parentFolder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

}  // namespace

std::shared_ptr<DirectoryListenerManager> DirectoryListenerManager::instanceWithFlag(const std::string& flag) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<DirectoryListenerManager>> registry(1);
    const std::lock_guard lock(mutex);
    // `[]` inserts a null pointer for a new flag, filled on the next line under the same lock, so
    // two threads asking at once get the same manager.
    auto& manager = registry[flag];
    if (!manager) manager = std::make_shared<DirectoryListenerManager>();
    return manager;
}

DirectoryListenerManager::DirectoryListenerManager(std::chrono::milliseconds latency)
    : fileHandler_(std::make_shared<DirectoryListener>(latency)) {}

void DirectoryListenerManager::setCallback(Callback callback) {
    const std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

void DirectoryListenerManager::notify(const std::vector<std::string>& paths) const {
    Callback callback;
    {
        const std::lock_guard lock(mutex_);
        // Copied so that the callback runs unlocked and may itself call `setCallback`.
        callback = callback_;
    }
    if (callback) callback(paths);
}

void DirectoryListenerManager::monitorFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> folders;
    std::vector<std::string> unreadable;
    for (const auto& path : paths) {
        if (::access(path.c_str(), R_OK) != 0) {
            unreadable.push_back(path);
            continue;
        }
        std::string folder = parentFolder(path);
        // Files /m/a.mp3 and /m/b.mp3 give the one folder /m. Watching is by folder, so the
        // callback can also get paths that were not listed.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    std::weak_ptr<const DirectoryListenerManager> weak = weak_from_this();
    fileHandler_->monitorDirPath(folders, [weak](const std::vector<std::string>& gone) {
        if (const auto self = weak.lock()) self->notify(gone);
    });
    if (unreadable.empty()) return;
    ZQDispatch::main(ZQBlockObj::blockObj([weak, unreadable] {
                         if (const auto self = weak.lock()) self->notify(unreadable);
                     }),
                     kUnreadableDelaySeconds);
}

void DirectoryListenerManager::removeFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> folders;
    folders.reserve(paths.size());
    for (const auto& path : paths) {
        std::error_code ec;
        // A path that no longer exists is treated as a file. Removing one file ends the watch of
        // its whole folder, siblings included.
        folders.push_back(std::filesystem::is_directory(path, ec) ? path : parentFolder(path));
    }
    fileHandler_->stopMonitorDirPath(folders);
}

void DirectoryListenerManager::clear() { fileHandler_->stopMonitorAllDirPath(); }
