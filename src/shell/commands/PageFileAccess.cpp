/*
 * Turns a path named by a page into a resolved local path, or into nothing when no ground for
 * access is found. The path is made canonical first, then judged by its extension, by the music
 * folders and last by the user's bookmarks, so a bookmark is restored only when the other two
 * tests say no.
 */
#include "shell/commands/PageFileAccess.h"

#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/ZQPath.h"
#include "foundation/identity/AppBundleInfo.h"
#include "library/bookmark/Bookmark.h"
#include "platform/files/ApplicationHome.h"
#include "shell/commands/MusicCmdParams.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace fs = std::filesystem;

namespace {

bool isAudioFile(const fs::path& file) {
    std::string extension = file.extension().string();
    // The extension keeps its dot, so no extension and the lone "." of "song." both end here,
    // while "A.MP3" goes on as "mp3".
    if (extension.size() < 2) return false;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& types = AppBundleInfo::main().documentTypes;
    return std::any_of(types.begin(), types.end(), [&extension](const AppBundleInfo::DocumentType& type) {
        return std::find(type.extensions.begin(), type.extensions.end(), extension) != type.extensions.end();
    });
}

fs::path resolvedFolder(const fs::path& folder) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(folder, error);
    if (error) return {};
    // A trailing slash leaves an empty last element, so "/a/b/" is cut to "/a/b" before folders
    // are compared.
    if (!resolved.has_filename()) resolved = resolved.parent_path();
    return resolved;
}

bool isInUserMusicFolders(const fs::path& file) {
    const fs::path home = resolvedFolder(plat::userHome());
    for (const fs::path& folder :
         {ZQPath::ZQURLsForDirectory(StandardFolder::Music), DirectoryManager::cacheSongsDirectory()}) {
        const fs::path resolved = resolvedFolder(folder);
        // A music folder the user turned off points at the home folder: it
        // holds far more than music, so it grants nothing.
        if (resolved.empty() || resolved == home || isStrictlyInside(home, resolved)) continue;
        if (isStrictlyInside(file, resolved)) return true;
    }
    return false;
}

}  // namespace

std::optional<fs::path> pageAccessibleFile(std::string_view path) {
    const fs::path given(path);
    if (!given.is_absolute()) return std::nullopt;
    std::error_code error;
    // weakly_canonical accepts a path whose tail does not exist, so a result does not prove that
    // the file is there.
    const fs::path resolved = fs::weakly_canonical(given, error);
    if (error) return std::nullopt;
    if (isAudioFile(resolved) || isInUserMusicFolders(resolved) || Bookmark::shared()->restoreBookmarkWithKey(path)) {
        return resolved;
    }
    return std::nullopt;
}
