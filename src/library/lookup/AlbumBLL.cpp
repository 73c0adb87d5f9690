/*
 * Passes the search on to `AlbumDAL` and reduces the parsed reply to one cover address; `size`
 * travels in the callback because it matters only once the reply is read.
 */
#include "library/lookup/AlbumBLL.h"

#include "library/lookup/AlbumDAL.h"
#include "library/lookup/LookupReplies.h"

#include <utility>

void AlbumBLL::getAlbumWithSongHash(const std::optional<std::string>& songHash, std::optional<std::int64_t> songID,
                                    const std::optional<std::string>& albumID, std::int64_t size,
                                    CompleteHandler completeHandler) const {
    AlbumDAL().getAlbumWithSongHash(
        songHash, songID, albumID,
        [size, completeHandler = std::move(completeHandler)](const plat::Value& reply, const auto& error) {
            auto url = coverURLFromReply(reply, size);
            if (url) return completeHandler(url, std::nullopt);
            // A reply that parsed but holds no cover arrives without an error, so one is supplied
            // here.
            completeHandler(std::nullopt, error ? error : lookupReplyUnusable());
        });
}
