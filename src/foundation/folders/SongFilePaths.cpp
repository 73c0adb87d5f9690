/*
 * Builds the paths of a song's files by joining text alone; nothing here looks at the disk or
 * creates a folder. Three of the builders check their text parts as given, while the download
 * builder first turns separators into "_" and then checks the result. A part that fails yields
 * nullopt before any joining, so a caller has to test the result before using it.
 */
#include "foundation/folders/SongFilePaths.h"

#include <algorithm>

namespace {

// Looser than the name check: an empty extension or one with dots passes, since it only follows a
// non-empty name and a ".".
bool isPlainExtension(std::string_view extension) {
    return extension.find('/') == std::string_view::npos && extension.find('\0') == std::string_view::npos;
}

}  // namespace

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> getTempPathWithSongHash(const std::filesystem::path& folder,
                                                             std::string_view hash) {
    // Without this check a hash such as "../x" would place the file in the folder's parent.
    if (!isPlainFileName(hash)) return std::nullopt;
    return folder / (std::string(hash) + ".plimoDownloadTemp");
}

std::optional<std::filesystem::path> getInfoFileWithSongHash(const std::filesystem::path& folder,
                                                             std::string_view hash) {
    if (!isPlainFileName(hash)) return std::nullopt;
    return folder / ("info_" + std::string(hash) + ".plimoDownloadTemp.info");
}

std::optional<std::filesystem::path> getCachePathWithSaveName(const std::filesystem::path& folder,
                                                              std::string_view name, std::string_view extension,
                                                              std::uint64_t qualityType) {
    // The extension is checked even when the quality type leaves it out of the path, so a bad one
    // refuses every type.
    if (!isPlainFileName(name) || !isPlainExtension(extension)) return std::nullopt;
    if (qualityType == 0) return folder / (std::string(name) + "." + std::string(extension));
    return folder / std::string(name);
}

std::optional<std::filesystem::path> generateDownloadPathWithSaveName(const std::filesystem::path& folder,
                                                                      std::string_view name, std::string_view extension,
                                                                      std::uint64_t qualityType) {
    std::string cleanName(name);
    // Cleaning comes before the check, so "AC/DC: Live" becomes "AC_DC_ Live" and passes, while an
    // empty name, ".", ".." or a NUL is still refused. The extension is not cleaned: a "/" in it
    // gives no path.
    std::replace_if(
        cleanName.begin(), cleanName.end(), [](char c) { return c == ':' || c == '/'; }, '_');
    if (!isPlainFileName(cleanName) || !isPlainExtension(extension)) return std::nullopt;
    return folder / qualityFolderName(qualityType) / (cleanName + "." + std::string(extension));
}

std::string_view qualityFolderName(std::uint64_t qualityType) {
    switch (qualityType) {
        case 3: return "HQ";
        case 4: return "SQ";
        case 5: return "Cloud";
        default: return "BQ";
    }
}
