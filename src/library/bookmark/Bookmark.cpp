/*
 * Keeps two tables of bookmark bytes, for local paths and for cloud song hashes, and finds files
 * again through them. The setters build the bytes first and take the mutex only to store them; the
 * restore methods copy the bytes out under the mutex and resolve them after releasing it, so file
 * lookups don't hold up other threads. Changes live in memory until saveBookmarks writes both
 * tables.
 */
#include "library/bookmark/Bookmark.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "library/bookmark/BookmarkArchive.h"
#include "library/bookmark/BookmarkData.h"
#include "platform/net/UrlParse.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveModule = "BookMarkTag";
constexpr const char* kBookmarkLogModule = "Bookmark";

// Keys are song hashes: hexadecimal, so ASCII case is all there is.
std::string lowerCased(std::string_view key) {
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Logs why a bookmark found nothing and returns none. An exact match in restoreBookmarkWithKey
// does not come through here, so its failure stays unlogged.
std::optional<fs::path> resolvedOrLogged(const plat::Bytes& data) {
    auto resolution = resolveBookmarkData(data);
    if (!resolution.path) PLIMO_LOG_ERROR(kBookmarkLogModule, "error occured:%s", resolution.error.c_str());
    return std::move(resolution.path);
}

}  // namespace

const std::shared_ptr<Bookmark>& Bookmark::shared() {
    static const auto instance = std::make_shared<Bookmark>(DirectoryManager::bookmarkDirectory());
    return instance;
}

// cloudArchive_ is built from localArchive_, so localArchive_ must stay declared first. A local
// archive "a/b" gives the cloud archive "a/bCloud".
Bookmark::Bookmark(fs::path localArchive)
    : localArchive_(std::move(localArchive)), cloudArchive_(localArchive_.string() + "Cloud") {
    loadBookmarks();
}

void Bookmark::loadBookmarks() {
    // Both archives are read before the lock is taken, so other threads wait only for the swap.
    // Entries set since the last save are replaced by what the files hold.
    auto local = loadBookmarkArchive(localArchive_);
    auto cloud = loadBookmarkArchive(cloudArchive_);
    std::lock_guard lock(mutex_);
    bookmarks_ = std::move(local);
    bookmarksForCloud_ = std::move(cloud);
}

void Bookmark::saveBookmarks() {
    PLIMO_LOG_DEBUG(kSaveModule, "saveBookmarks.");
    // Held while writing, so two saves never interleave their files.
    std::lock_guard lock(mutex_);
    // The two writes are independent: a failure of the local table does not keep the cloud table
    // from being written.
    if (!saveBookmarkArchive(localArchive_, bookmarks_)) {
        PLIMO_LOG_ERROR(kSaveModule, "bookmarks not saved to %s", localArchive_.c_str());
    }
    if (!saveBookmarkArchive(cloudArchive_, bookmarksForCloud_)) {
        PLIMO_LOG_ERROR(kSaveModule, "cloud bookmarks not saved to %s", cloudArchive_.c_str());
    }
}

void Bookmark::setURL(const fs::path& file) {
    auto data = createBookmarkData(file);
    // Leaving here keeps an earlier bookmark under the same key.
    if (!data) return;
    std::lock_guard lock(mutex_);
    // The key is the path as given, while the bookmark itself holds the absolute path, so a later
    // lookup must spell the path the same way.
    bookmarks_.set(file.string(), std::move(*data));
}

std::optional<plat::Bytes> Bookmark::localEntry(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // The bytes are copied out because the pointer from find is only good while the mutex keeps
    // the table unchanged.
    if (const auto* exact = bookmarks_.find(key)) return exact->bytes();
    return std::nullopt;
}

std::optional<fs::path> Bookmark::restoreBookmarkWithKey(std::string_view key) const {
    // An exact key decides the answer: if its file is gone, the search by URL below is not tried.
    if (const auto exact = localEntry(key)) return resolveBookmarkData(*exact).path;
    std::optional<plat::Bytes> matched;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [stored, data] : bookmarks_) {
            // Older tables may key an entry by its file URL.
            if (plat::fileURLPath(stored) == key) {
                matched = data.bytes();
                break;
            }
        }
    }
    if (!matched) return std::nullopt;
    return resolvedOrLogged(*matched);
}

void Bookmark::setCloudURL(const fs::path& file, std::string_view key) {
    auto data = createBookmarkData(file);
    if (!data) return;
    std::lock_guard lock(mutex_);
    bookmarksForCloud_.set(lowerCased(key), std::move(*data));
}

std::optional<fs::path> Bookmark::restoreCloudBookmarkWithKey(std::string_view key) const {
    std::optional<plat::Bytes> data;
    {
        std::lock_guard lock(mutex_);
        // Keys are lowered here as in setCloudURL, so "AB12" and "ab12" reach the same entry.
        if (const auto* entry = bookmarksForCloud_.find(lowerCased(key))) data = entry->bytes();
    }
    if (!data) return std::nullopt;
    return resolvedOrLogged(*data);
}
