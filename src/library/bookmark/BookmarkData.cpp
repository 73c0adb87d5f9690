/*
 * Records where a file is and which file it is, then uses that record to find it again.
 * createBookmarkData stores the absolute path with the device and inode; resolveBookmarkData tries
 * the path first and turns to the identity only when nothing is there. Data from an archive is
 * checked in readRecord before any of it reaches the file system.
 */
#include "library/bookmark/BookmarkData.h"

#include "platform/value/PropertyList.h"

#include <sys/stat.h>

#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPath = "path";
constexpr std::string_view kDevice = "device";
constexpr std::string_view kInode = "inode";

// Inode numbers are unique only within one device, so both numbers must match.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const fs::path& path) {
    struct stat status {};
    // stat follows symbolic links, so a link has the identity of its target.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

struct Record {
    fs::path path;
    FileIdentity identity;
};

// Only an absolute path with both numbers makes a bookmark; a relative path
// would resolve against whatever the current folder happens to be.
std::optional<Record> readRecord(const plat::Bytes& data) {
    const auto value = plat::plist::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!value || !value->isDictionary()) return std::nullopt;
    const auto& path = (*value)[kPath];
    const auto& device = (*value)[kDevice];
    const auto& inode = (*value)[kInode];
    if (!path.isString() || !device.isInteger() || !inode.isInteger()) return std::nullopt;
    const fs::path file(path.stringRef());
    // A null character is refused because c_str() would end the path there and stat would look at
    // a different, shorter one. A path without a last name, such as "/", is refused too.
    if (!file.is_absolute() || !file.has_filename() || path.stringRef().find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return Record{file, {device.toUInt(), inode.toUInt()}};
}

// Looks only at the direct entries of the old folder, so a file moved elsewhere is not found. For
// "/a/b.mp3" it goes through "/a" and returns the first entry with the same device and inode. The
// error-code overloads make an unreadable or vanished folder end the search instead of throwing.
std::optional<fs::path> findRenamed(const Record& record) {
    std::error_code error;
    for (fs::directory_iterator entry(record.path.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (identityOf(entry->path()) == record.identity) return entry->path();
    }
    return std::nullopt;
}

}  // namespace

std::optional<plat::Bytes> createBookmarkData(const fs::path& path) {
    std::error_code error;
    // Made absolute now, while the current folder is the one the caller's path refers to.
    const fs::path absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    const auto identity = identityOf(absolute);
    if (!identity) return std::nullopt;
    plat::Value record{{std::string(kPath), absolute.string()},
                       {std::string(kDevice), identity->device},
                       {std::string(kInode), identity->inode}};
    const auto data = plat::plist::serialize(record, plat::plist::Format::Binary);
    if (!data) return std::nullopt;  // a path that is not UTF-8
    return plat::Bytes(data->begin(), data->end());
}

BookmarkResolution resolveBookmarkData(const plat::Bytes& data) {
    const auto record = readRecord(data);
    if (!record) return {std::nullopt, false, "not a bookmark"};
    if (const auto identity = identityOf(record->path)) {
        // Whatever stands at the path wins, even with another identity. If inode 50 was bookmarked
        // and a replaced file now has inode 77, the path is returned with stale true and the
        // folder is not searched.
        return {record->path, *identity != record->identity, {}};
    }
    // A renamed file is not stale, as its identity matched. The bookmark bytes keep the old path,
    // so each later resolution searches the folder again.
    if (auto renamed = findRenamed(*record)) return {std::move(renamed), false, {}};
    return {std::nullopt, false, "no file at " + record->path.string()};
}
