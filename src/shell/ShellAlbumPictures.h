#pragma once

#include "player/controls/AlbumPictureSource.h"

/// The player controls' album pictures through the library's album lookup
/// (size 100) and the image downloader, both answered on the main thread.
class ShellAlbumPictures final : public AlbumPictureSource {
public:
    void lookup(const std::string& songHash, const std::string& singerId, const std::string& albumAudioId,
                LinkHandler handler) override;
    void load(const std::string& link, std::optional<plat::PixelSize> shownAt, PictureHandler handler) override;
};
