/*
 * Turns a bookmark table into a property-list file and back. Both readers pass through
 * bookmarksIn, and only the one that works on a file can set a damaged archive aside.
 */
#include "library/bookmark/BookmarkArchive.h"

#include "foundation/LogHelper.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/PropertyListFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/PropertyList.h"

namespace {

plat::Dictionary bookmarksIn(const plat::Value& archive) {
    plat::Dictionary table;
    for (const auto& [key, bookmark] : archive.dictionary()) {
        // Bookmark calls bytes() on entries without checking their type, so other values must be
        // dropped here.
        if (bookmark.isBytes()) table.set(key, bookmark);
    }
    return table;
}

}  // namespace

plat::Dictionary readBookmarkArchive(std::string_view data) {
    const auto value = plat::plist::parse(data);
    return value && value->isDictionary() ? bookmarksIn(*value) : plat::Dictionary();
}

plat::Dictionary loadBookmarkArchive(const std::filesystem::path& file) {
    const auto data = plat::readWholeFile(file);
    // With no data there is nothing to set aside, so a missing archive gives an empty table
    // without a log entry.
    if (!data) return {};
    const auto value = plat::plist::parse(*data);
    if (!value || !value->isDictionary()) {
        // Set aside before the next save of the table could replace it.
        const std::string why = value ? "its top level is not a dictionary" : "not a property list";
        PLIMO_LOG_ERROR("BookmarkArchive", "%s", plat::keepUnreadableFile(file, why).c_str());
        return {};
    }
    return bookmarksIn(*value);
}

bool saveBookmarkArchive(const std::filesystem::path& file, const plat::Dictionary& table) {
    return plat::plist::writeFile(file, plat::Value(table), plat::plist::Format::Binary);
}
