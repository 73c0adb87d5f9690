/*
 * Reads a property list of media items into an immutable, shared library object. Opening checks
 * the API version, loads the file's bytes and hands them to the same parser that takes bytes
 * directly. Reading is all or nothing: a single entry that is no dictionary fails the whole
 * library. A failure returns null and fills the error if the caller passed one.
 */
#include "platform/musiclibrary/MusicLibrary.h"

#include "platform/files/ApplicationHome.h"
#include "platform/value/PropertyList.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace plat {
namespace {

constexpr const char* kApiVersion = "1.0";
constexpr std::int64_t kUnknownVersion = 1;
constexpr std::int64_t kDamagedFile = 2;

Error libraryError(std::int64_t code, std::string message) {
    return Error(MusicLibrary::kErrorDomain, code, Value{{Error::kLocalizedDescriptionKey, std::move(message)}});
}

// Tells text from a missing or differently typed value, so optional fields can stay unset.
std::optional<std::string> text(const Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<MusicLibraryItem> item(const Value& entry) {
    if (!entry.isDictionary()) return std::nullopt;
    MusicLibraryItem item;
    item.mediaKind = entry["Kind"].toInt();
    // An empty location counts as none, so such an item cannot match an empty path in
    // containsMediaFile().
    if (const auto location = text(entry["Location"]); location && !location->empty()) item.location = *location;
    item.title = entry["Title"].toString();
    item.sortTitle = text(entry["SortTitle"]);
    const auto name = text(entry["ArtistName"]);
    const auto sortName = text(entry["ArtistSortName"]);
    // Either name is enough for an artist; with neither, the item has no artist at all.
    if (name || sortName) item.artist = MusicLibraryArtist{name, sortName};
    item.fileSize = entry["Size"].toUInt();
    item.totalTime = entry["TotalTime"].toUInt();
    item.bitrate = entry["BitRate"].toUInt();
    return item;
}

}  // namespace

std::filesystem::path MusicLibrary::libraryFile() { return applicationHome() / "MusicLibrary.plist"; }

std::shared_ptr<const MusicLibrary> MusicLibrary::open(std::string_view apiVersion, Error* error) {
    if (apiVersion != kApiVersion) {
        if (error) *error = libraryError(kUnknownVersion, "Unknown API version " + std::string(apiVersion));
        return nullptr;
    }
    std::ifstream in(libraryFile(), std::ios::binary);
    // A file that cannot be opened gives an empty library, and *error stays as it was.
    if (!in) return std::shared_ptr<const MusicLibrary>(new MusicLibrary({}));
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fromPropertyList(data, error);
}

std::shared_ptr<const MusicLibrary> MusicLibrary::fromPropertyList(std::string_view data, Error* error) {
    const auto root = plist::parse(data);
    if (!root || !root->isDictionary() || !(*root)["Items"].isArray()) {
        if (error) *error = libraryError(kDamagedFile, "The music library file is damaged.");
        return nullptr;
    }
    std::vector<MusicLibraryItem> items;
    for (const auto& entry : (*root)["Items"].array()) {
        auto parsed = item(entry);
        if (!parsed) {
            if (error)
                *error = libraryError(kDamagedFile, "The music library file holds an item that is no dictionary.");
            return nullptr;
        }
        items.push_back(std::move(*parsed));
    }
    // The constructor is private, which rules out std::make_shared here.
    return std::shared_ptr<const MusicLibrary>(new MusicLibrary(std::move(items)));
}

bool MusicLibrary::containsMediaFile(const std::filesystem::path& file) const {
    // Compares the paths as written, without asking the file system: "m/a.mp3" and "m/./a.mp3"
    // differ. An item without a location matches nothing.
    return std::ranges::any_of(items_, [&](const MusicLibraryItem& item) { return item.location == file; });
}

}  // namespace plat
