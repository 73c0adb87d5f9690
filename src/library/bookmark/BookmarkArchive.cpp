#include "library/bookmark/BookmarkArchive.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PropertyListFile.h"
#include "platform/value/PropertyList.h"

plat::Dictionary readBookmarkArchive(std::string_view data) {
    const auto value = plat::plist::parse(data);
    plat::Dictionary table;
    if (!value || !value->isDictionary()) return table;
    for (const auto& [key, bookmark] : value->dictionary()) {
        if (bookmark.isBytes()) table.set(key, bookmark);
    }
    return table;
}

plat::Dictionary loadBookmarkArchive(const std::filesystem::path& file) {
    const auto data = plat::readWholeFile(file);
    return data ? readBookmarkArchive(*data) : plat::Dictionary();
}

bool saveBookmarkArchive(const std::filesystem::path& file, const plat::Dictionary& table) {
    return plat::plist::writeFile(file, plat::Value(table), plat::plist::Format::Binary);
}
