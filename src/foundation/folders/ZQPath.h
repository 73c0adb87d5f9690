#pragma once

#include <filesystem>

/// The standard folders that the library asks for.
enum class StandardFolder { Library, Caches, ApplicationSupport, Music, Downloads };

/// Where the application's private library lives, so that every folder has
/// one place whatever the platform. There is no sandbox here: the private
/// library is the application folder (`plat::applicationHome`), with
/// "Caches" and "Application Support" inside; Music is the user's own
/// ($XDG_MUSIC_DIR, else ~/Music); any other kind (the Library folder itself,
/// Downloads) is the private library.
///
/// Threads: any.
class ZQPath {
public:
    ZQPath() = delete;

    static std::filesystem::path ZQURLsForDirectory(StandardFolder kind);
    /// Computed once and created when missing.
    static std::filesystem::path privateLibraryDirectory();
};
