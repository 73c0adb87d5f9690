/*
 * Turns the library's media items into song dictionaries, skipping items without a location or of
 * another kind. Sort names win over display names, and missing text becomes an empty string, so
 * each dictionary carries the same eight keys.
 */
#include "library/musiclibrary/iTunesLibrarySongs.h"

namespace {

constexpr std::size_t kInitialCapacity = 10;

std::string songName(const plat::MusicLibraryItem& item) {
    if (item.sortTitle && !item.sortTitle->empty()) return *item.sortTitle;
    return item.title;
}

std::string singerName(const plat::MusicLibraryItem& item) {
    if (!item.artist) return {};
    if (item.artist->sortName && !item.artist->sortName->empty()) return *item.artist->sortName;
    return item.artist->name.value_or("");
}

std::string extension(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    // Drops the dot: `a.tar.GZ` gives `GZ`, case kept. A name with no extension is returned before
    // `substr(1)`, which throws on an empty string.
    return ext.empty() ? ext : ext.substr(1);
}

}  // namespace

plat::Array iTunesLibrarySongs(const plat::MusicLibrary& library, const SongHashLookup& hashWithPath) {
    plat::Array songs;
    songs.reserve(kInitialCapacity);
    for (const auto& item : library.allMediaItems()) {
        // Checked before `*item.location` is read below and before the hash lookup, which thus
        // runs only for the songs kept.
        if (!item.location || item.mediaKind != static_cast<std::int64_t>(plat::MediaKind::Song)) continue;
        const std::filesystem::path& path = *item.location;
        songs.push_back(plat::Value{
            {"songName", songName(item)},
            {"singerName", singerName(item)},
            {"hash", hashWithPath(path).value_or("")},
            {"size", item.fileSize},
            {"duration", item.totalTime},
            {"bitrate", item.bitrate},
            {"ext", extension(path)},
            {"path", path.string()},
        });
    }
    return songs;
}
