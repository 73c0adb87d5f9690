/*
 * Maps each standard folder kind to a path, with all but Music resting on the one private library
 * folder.
 */
#include "foundation/folders/ZQPath.h"

#include "foundation/folders/CreateFolder.h"
#include "platform/files/ApplicationHome.h"

#include <cstdlib>

namespace {

std::filesystem::path userMusicDirectory() {
    // An empty variable counts as unset and falls back to the home folder.
    if (const char* music = std::getenv("XDG_MUSIC_DIR"); music && *music) return music;
    return plat::userHome() / "Music";
}

}  // namespace

std::filesystem::path ZQPath::privateLibraryDirectory() {
    // The path is fixed at the first call, while the creation step below runs on each call,
    // whichever kind led here.
    static const std::filesystem::path library = plat::applicationHome();
    createFolderIfNeed(library);
    return library;
}

std::filesystem::path ZQPath::ZQURLsForDirectory(StandardFolder kind) {
    switch (kind) {
        case StandardFolder::Caches: return privateLibraryDirectory() / "Caches";
        case StandardFolder::ApplicationSupport: return privateLibraryDirectory() / "Application Support";
        case StandardFolder::Music: return userMusicDirectory();
        case StandardFolder::Library:
        case StandardFolder::Downloads: break;
    }
    return privateLibraryDirectory();
}
