#pragma once

#include <span>
#include <string_view>

/// The values the application's bundle declares about itself, in one place.
struct AppBundleInfo {
    /// One entry of "CFBundleDocumentTypes": a kind of file the application
    /// opens.
    struct DocumentType {
        /// "CFBundleTypeName".
        std::string_view name;
        /// "CFBundleTypeExtensions", lower case, without the dot.
        std::span<const std::string_view> extensions;
        /// The desktop's media types of these files.
        std::span<const std::string_view> mimeTypes;
    };

    /// "CFBundleIdentifier": names the application to the system (extended
    /// attributes, cache folder, relaunch).
    std::string_view identifier;
    /// "CFBundleName".
    std::string_view name;
    /// "CFBundleShortVersionString": the version users and the service see.
    std::string_view shortVersionString;
    /// "CFBundleVersion": the build.
    std::string_view version;
    /// "CFBundleDocumentTypes": the audio files the player plays and the
    /// video files the music-video page plays.
    std::span<const DocumentType> documentTypes;

    /// The running application's bundle.
    static const AppBundleInfo& main();
};
