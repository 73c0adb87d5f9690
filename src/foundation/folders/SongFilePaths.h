#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Names of downloaded, cached, temporary and information files of a song,
// built on a folder. Hashes, names and extensions come from the pages: one
// that is no plain file name gets no path, so no path leaves its folder.

/// A name that stays inside its folder: not empty, not "." or "..", without
/// "/" or NUL.
bool isPlainFileName(std::string_view name);

/// "<folder>/<hash>.plimoDownloadTemp": where a download is written until it completes.
std::optional<std::filesystem::path> getTempPathWithSongHash(const std::filesystem::path& folder,
                                                             std::string_view hash);
/// "<folder>/info_<hash>.plimoDownloadTemp.info": a download's information side file.
std::optional<std::filesystem::path> getInfoFileWithSongHash(const std::filesystem::path& folder,
                                                             std::string_view hash);
/// Quality type 0: "<folder>/<name>.<extension>"; any other: "<folder>/<name>".
std::optional<std::filesystem::path> getCachePathWithSaveName(const std::filesystem::path& folder,
                                                              std::string_view name, std::string_view extension,
                                                              std::uint64_t qualityType);
/// "<folder>/<quality folder>/<name>.<extension>" with ":" and "/" of the
/// name replaced by "_"; nothing is created: what stores the file makes its
/// folders.
std::optional<std::filesystem::path> generateDownloadPathWithSaveName(const std::filesystem::path& folder,
                                                                      std::string_view name, std::string_view extension,
                                                                      std::uint64_t qualityType);
/// 3 "HQ", 4 "SQ", 5 "Cloud", any other "BQ".
std::string_view qualityFolderName(std::uint64_t qualityType);
