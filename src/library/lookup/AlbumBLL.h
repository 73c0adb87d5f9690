#pragma once

#include "platform/value/Error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/// The album cover address of a song. Stateless: make one per call.
/// Threads: any; the completion runs once, on the URL session's callback
/// queue (at once on the calling thread when no address is configured).
class AlbumBLL {
public:
    using CompleteHandler =
        std::function<void(const std::optional<std::string>& url, const std::optional<plat::Error>& error)>;

    static constexpr std::int64_t kDefaultSize = 100;

    /// The cover at `size` pixels (100 for a negative size), or no address
    /// and an error.
    void getAlbumWithSongHash(const std::optional<std::string>& songHash, std::optional<std::int64_t> songID,
                              const std::optional<std::string>& albumID, std::int64_t size,
                              CompleteHandler completeHandler) const;
    void getAlbumWithSongHash(const std::optional<std::string>& songHash, std::optional<std::int64_t> songID,
                              const std::optional<std::string>& albumID, CompleteHandler completeHandler) const {
        getAlbumWithSongHash(songHash, songID, albumID, kDefaultSize, std::move(completeHandler));
    }
};
