#pragma once

#include "platform/graphics/PixelSize.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plat {
class Image;
}

/// Where the player's controls get the album picture of a song: the
/// library's album lookup and the image downloader, which sit above the
/// player; the shell installs them at start. Until then the stand-in finds
/// no picture. Both completions must arrive on the main thread.
///
/// Thread contract: main thread only.
class AlbumPictureSource {
public:
    using LinkHandler = std::function<void(std::optional<std::string> link)>;
    /// None when the picture could not be loaded.
    using PictureHandler = std::function<void(std::shared_ptr<plat::Image> picture)>;

    virtual ~AlbumPictureSource() = default;

    /// The installed source, else the stand-in.
    static AlbumPictureSource& shared();
    /// nullptr puts the stand-in back.
    static void install(std::shared_ptr<AlbumPictureSource> source);

    /// The link of the song's album picture (size 100), or none.
    virtual void lookup(const std::string& songHash, const std::string& singerId, const std::string& albumAudioId,
                        LinkHandler handler) = 0;
    /// The picture of `link`, decoded for a view of `shownAt` device pixels
    /// when given, else at full size.
    virtual void load(const std::string& link, std::optional<plat::PixelSize> shownAt, PictureHandler handler) = 0;
    void load(const std::string& link, PictureHandler handler) { load(link, std::nullopt, std::move(handler)); }
};
