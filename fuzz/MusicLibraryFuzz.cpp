// The music-library file as the user's system leaves it: the bytes go
// through the library's reader and the scan's song dictionaries. Every
// dictionary must have its eight keys with text and number values, and only
// songs with a location may give one.
#include "library/musiclibrary/iTunesLibrarySongs.h"
#include "platform/musiclibrary/MusicLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plat::Error error;
    const auto library =
        plat::MusicLibrary::fromPropertyList(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!library) {
        if (error.domain() != plat::MusicLibrary::kErrorDomain) std::abort();
        return 0;
    }
    const auto songs = iTunesLibrarySongs(*library, [](const std::filesystem::path&) { return std::nullopt; });
    const auto& items = library->allMediaItems();
    const auto kept = std::count_if(items.begin(), items.end(), [](const plat::MusicLibraryItem& item) {
        return item.location && item.mediaKind == static_cast<std::int64_t>(plat::MediaKind::Song);
    });
    if (static_cast<std::size_t>(kept) != songs.size()) std::abort();
    for (const auto& song : songs) {
        if (song.size() != 8) std::abort();
        for (const char* key : {"songName", "singerName", "hash", "ext", "path"})
            if (!song[key].isString()) std::abort();
        for (const char* key : {"size", "duration", "bitrate"})
            if (!song[key].isInteger()) std::abort();
        if (song["path"].stringRef().empty()) std::abort();
    }
    return 0;
}
