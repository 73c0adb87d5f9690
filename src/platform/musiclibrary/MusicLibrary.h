#pragma once

#include "platform/value/Error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

/// Media kinds of library items, as the library numbers them.
enum class MediaKind : std::int64_t { Song = 2, Movie = 3, Podcast = 4 };

struct MusicLibraryArtist {
    std::optional<std::string> name;
    std::optional<std::string> sortName;
};

struct MusicLibraryItem {
    std::int64_t mediaKind = 0;
    std::optional<std::filesystem::path> location;
    std::string title;
    std::optional<std::string> sortTitle;
    std::optional<MusicLibraryArtist> artist;
    std::uint64_t fileSize = 0;
    std::uint64_t totalTime = 0;  // milliseconds
    std::uint64_t bitrate = 0;    // kbit/s
};

/// The user's music library. Linux has no system-wide one: the library is
/// the property list "MusicLibrary.plist" in the application folder, and
/// empty when that file is missing. The file is a dictionary whose "Items"
/// array holds one dictionary per item with "Kind" (integer), "Location"
/// (path), "Title", "SortTitle", "ArtistName", "ArtistSortName" (texts),
/// "Size", "TotalTime" and "BitRate" (integers).
///
/// Threads: any; an opened library is immutable.
class MusicLibrary {
public:
    static constexpr const char* kErrorDomain = "MusicLibraryErrorDomain";

    static std::filesystem::path libraryFile();
    /// The library as it is now, or why it cannot be read: an unknown API
    /// version or a damaged file.
    static std::shared_ptr<const MusicLibrary> open(std::string_view apiVersion, Error* error);
    /// The library described by a property list's bytes.
    static std::shared_ptr<const MusicLibrary> fromPropertyList(std::string_view data, Error* error);

    const std::vector<MusicLibraryItem>& allMediaItems() const { return items_; }
    /// Whether an item has that media file as its location.
    bool containsMediaFile(const std::filesystem::path& file) const;

private:
    explicit MusicLibrary(std::vector<MusicLibraryItem> items) : items_(std::move(items)) {}

    std::vector<MusicLibraryItem> items_;
};

}  // namespace plat
