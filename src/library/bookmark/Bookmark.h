#pragma once

#include "library/LibraryServices.h"
#include "platform/value/Value.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

/// The bookmarks of files the user chose: local files keyed by their path,
/// and files uploaded to the cloud keyed by their lower-cased song hash.
/// Both tables are loaded once and written only by `saveBookmarks`, at
/// termination. Access to the files needs no start or stop here; callers
/// that ask for it are not refused.
///
/// Thread contract: every operation from any thread. One mutex guards both
/// tables; resolving and file creation run outside it.
class Bookmark final : public BookmarkStore {
public:
    /// The one store, over the archives at `DirectoryManager::bookmarkDirectory()`.
    static const std::shared_ptr<Bookmark>& shared();

    /// A store over the local table's archive; the cloud table's archive is
    /// the same path with "Cloud" appended. Loads both.
    explicit Bookmark(std::filesystem::path localArchive);

    /// Reads both tables from their archives; a missing or damaged archive
    /// gives an empty table.
    void loadBookmarks();
    /// Writes both archives, each whole or not at all; a failure is logged.
    void saveBookmarks();
    void saveBookmarksIfNeed() override { saveBookmarks(); }

    /// Bookmarks the file under its path, replacing that path's bookmark.
    /// Nothing changes when the file cannot be bookmarked (it is missing).
    void setURL(const std::filesystem::path& file);
    /// The file the bookmark under the key finds; a key stored as a
    /// "file://" URL text matches by its path. None when no key matches or
    /// the file is gone.
    std::optional<std::filesystem::path> restoreBookmarkWithKey(std::string_view key) const;

    /// Bookmarks the file under the lower-cased key.
    void setCloudURL(const std::filesystem::path& file, std::string_view key);
    /// The file the bookmark under the lower-cased key finds, or none.
    std::optional<std::filesystem::path> restoreCloudBookmarkWithKey(std::string_view key) const;

private:
    std::optional<plat::Bytes> localEntry(std::string_view key) const;

    const std::filesystem::path localArchive_;
    const std::filesystem::path cloudArchive_;
    mutable std::mutex mutex_;
    plat::Dictionary bookmarks_;
    plat::Dictionary bookmarksForCloud_;
};
