/*
 * Resolves the program's folders, measures and lists what folders hold, and posts a notification
 * when a watched folder changes. Getters built on created() check the disk at each call, so a
 * folder removed while the program runs is made again the next time it is asked for. Sizes are
 * summed from the lstat result of each item, and listings are gathered recursively into one map.
 * Watches live in a registry keyed by path text, and a request to observe moves to the main thread
 * before it touches that registry.
 */
#include "foundation/folders/DirectoryManager.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/CreateFolder.h"
#include "foundation/folders/SongFilePaths.h"
#include "foundation/folders/ZQPath.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/FileEventStream.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileChangeNotification = "DirectoryManagerObserveFileChangeNotification";
constexpr std::uint64_t kBytesPerMiB = 1024 * 1024;
constexpr auto kObserveLatency = std::chrono::seconds(1);

// The folder paths below are never destroyed: work still finishing on a
// worker thread while the process exits may ask for one of them.
fs::path created(const fs::path& path) {
    DirectoryManager::createIfNeed(path);
    return path;
}

const fs::path& caches() {
    static const fs::path& path = *new fs::path(ZQPath::ZQURLsForDirectory(StandardFolder::Caches));
    return path;
}

const fs::path& applicationSupport() {
    static const fs::path& path = *new fs::path(ZQPath::ZQURLsForDirectory(StandardFolder::ApplicationSupport));
    return path;
}

const fs::path& library() {
    static const fs::path& path = *new fs::path(ZQPath::ZQURLsForDirectory(StandardFolder::Library));
    return path;
}

// Main thread only.
std::unordered_map<std::string, std::unique_ptr<plat::FileEventStream>>& watches() {
    // An entry owns its stream, so erasing the entry destroys the stream. The 1 is a minimum
    // bucket count, not a limit on the number of watches.
    static std::unordered_map<std::string, std::unique_ptr<plat::FileEventStream>> registry(1);
    return registry;
}

}  // namespace

void DirectoryManager::createIfNeed(const fs::path& path) { createFolderIfNeed(path); }

fs::path DirectoryManager::cacheDirectory() { return created(caches()); }

fs::path DirectoryManager::cacheSongsDirectory() {
    static const fs::path& path = *new fs::path(caches() / "Songs");
    return created(path);
}

fs::path DirectoryManager::lyricFolderURL() {
    static const fs::path& path = *new fs::path(caches() / "Lyric");
    return created(path);
}

// Shares the lyric folder, so clearing one clears the other.
fs::path DirectoryManager::webViewURL() { return lyricFolderURL(); }

fs::path DirectoryManager::portraitFolderURL() {
    static const fs::path& path = *new fs::path(caches() / "Portrait");
    return created(path);
}

fs::path DirectoryManager::configDirectory() {
    static const fs::path& path = *new fs::path(applicationSupport() / "Config");
    return created(path);
}

fs::path DirectoryManager::ackDirectory() {
    static const fs::path& path = *new fs::path(applicationSupport() / "Config" / "ack");
    return created(path);
}

fs::path DirectoryManager::othersDirectory() {
    static const fs::path& path = *new fs::path(applicationSupport() / "Others");
    return created(path);
}

fs::path DirectoryManager::mainPackageDirectory() { return created(othersDirectory() / "MainPackage"); }

fs::path DirectoryManager::logDirectory() {
    static const fs::path& path = *new fs::path(applicationSupport() / "Log");
    return created(path);
}

fs::path DirectoryManager::localDBDirectory() { return created(applicationSupport()); }

fs::path DirectoryManager::bookmarkDirectory() {
    static const fs::path folder = library() / "Bookmark";
    // Just the folder is made; the returned path names an item inside it that may not exist yet.
    createIfNeed(folder);
    return folder / "bookmark";
}

fs::path DirectoryManager::musicDirectory() {
    // In the user's own folders: made by the first file stored there.
    static const fs::path& path = *new fs::path(ZQPath::ZQURLsForDirectory(StandardFolder::Music) / "Plimo音乐");
    return path;
}

fs::path DirectoryManager::webViewDBDirectory() {
    static const fs::path& path = *new fs::path(library() / "MacPlimo/LocalStorage/");
    return created(path);
}

fs::path DirectoryManager::downloadsDirectory() { return ZQPath::ZQURLsForDirectory(StandardFolder::Downloads); }

// Neither path is created here, so callers must allow for a missing folder. Keys match
// case-sensitively, and an unknown one gives nullopt.
std::optional<fs::path> DirectoryManager::getAbsoluteDirectory(std::string_view key) {
    if (key == "download") return musicDirectory();
    if (key == "iTunes") return ZQPath::ZQURLsForDirectory(StandardFolder::Music) / "iTunes/iTunes Media/Music";
    return std::nullopt;
}

std::int64_t DirectoryManager::fileSizeAtPath(const fs::path& path) {
    // The item's own size attribute: a folder's or a link's as the file system gives it.
    struct stat info {};
    // lstat does not follow links, so a link counts its own size and not its target's. A failure
    // gives 0, which a caller cannot tell from an empty file.
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

std::int64_t DirectoryManager::folderSizeAtPath(const fs::path& path) {
    std::error_code ec;
    std::int64_t total = 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    // An error ends the walk and the total so far is returned. Subfolders add their own st_size: a
    // 100-byte file beside an empty subfolder of size 64 gives 164. Links to folders are not
    // followed by default, so a link cannot make the walk loop.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) total += fileSizeAtPath(it->path());
    return total;
}

std::uint64_t DirectoryManager::folderSizeAtPathsName(const std::vector<std::string>& names) {
    std::uint64_t total = 0;
    for (const auto& name : names) {
        // A name that fails the check adds nothing to the sum.
        if (isPlainFileName(name)) total += static_cast<std::uint64_t>(folderSizeAtPath(cacheDirectory() / name));
    }
    // Dividing after the sum keeps the fractions until the end, then rounds down: two folders of
    // 600 KiB give 1, one alone gives 0.
    return total / kBytesPerMiB;
}

std::uint64_t DirectoryManager::folderSizeAtPaths(const std::vector<fs::path>& paths) {
    std::uint64_t total = 0;
    for (const auto& path : paths) total += static_cast<std::uint64_t>(folderSizeAtPath(path));
    return total / kBytesPerMiB;
}

std::map<fs::path, std::vector<fs::path>> DirectoryManager::enumFileswithPath(const fs::path& path, int levels) {
    std::map<fs::path, std::vector<fs::path>> result;
    std::error_code ec;
    // A path that is missing or is not a folder gives an empty map, not a key without files.
    if (fs::is_directory(path, ec)) innerEnumFileWithPath(path, levels, result);
    return result;
}

void DirectoryManager::innerEnumFileWithPath(const fs::path& path, int levels,
                                             std::map<fs::path, std::vector<fs::path>>& result) {
    // With levels 1 just the folder itself is listed, with 2 its direct subfolders as well. A
    // folder below the limit gets no key and does not appear among its parent's files either.
    if (levels <= 0) return;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // is_directory follows links, so a linked folder is entered too; levels still bounds the
        // recursion if links form a loop. An entry whose type cannot be read is listed as a file.
        if (it->is_directory(typeError)) innerEnumFileWithPath(it->path(), levels - 1, result);
        else files.push_back(it->path());
    }
    // directory_iterator promises no order, so sorting makes the listing repeatable.
    std::sort(files.begin(), files.end());
    // An empty or unreadable folder also gets here and is stored with an empty vector.
    result[path] = std::move(files);
}

void DirectoryManager::observePathChange(const fs::path& path) {
    if (plat::RunLoop::isMainThread()) {
        innerObservePathChange(path);
        return;
    }
    // The path is captured by value because the caller's reference may be gone when the block
    // runs.
    plat::DispatchQueue::main()->async([path] { innerObservePathChange(path); });
}

void DirectoryManager::innerObservePathChange(const fs::path& path) {
    auto& registry = watches();
    // A second request keeps the first stream. The key is the text as given, so "/a" and "/a/"
    // count as two watches.
    if (registry.contains(path.string())) return;
    auto stream = std::make_unique<
        plat::FileEventStream>(path, kObserveLatency, [](const std::vector<std::string>& folders) {
        // A batch of several folders becomes one notification per folder.
        for (const auto& folder : folders)
            plat::NotificationCenter::defaultCenter().post(kFileChangeNotification, {}, plat::Value{{"path", folder}});
    });
    if (!stream->start()) {
        PLIMO_LOG_ERROR("DirectoryManager", "cannot watch %s", path.c_str());
        return;
    }
    // Stored after a successful start alone; a stream that failed is destroyed on return, so a
    // later call can try again.
    registry.emplace(path.string(), std::move(stream));
}

// The text must equal the one given to observePathChange; erasing an absent key does nothing.
void DirectoryManager::removeObservePath(const fs::path& path) { watches().erase(path.string()); }
