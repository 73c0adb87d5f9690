/*
 * Builds the album search record, sends it through `sendLookupRequest` and hands the parsed reply
 * to the caller. The callback's bool says whether a try's body was accepted.
 */
#include "library/lookup/AlbumDAL.h"

#include "service/config/NetworkConfig.h"

#include <utility>

void AlbumDAL::getAlbumWithSongHash(const std::optional<std::string>& songHash, std::optional<std::int64_t> songID,
                                    const std::optional<std::string>& albumID, LookupHandler completeHandler) const {
    const auto urls = NetworkConfig::shared().urlsByKey(kURLKey);
    // Missing values are sent as 0 or an empty string, so the record has the same keys in every
    // request.
    const plat::Dictionary record{
        {"audio_id", songID.value_or(0)}, {"hash", songHash.value_or("")}, {"album_audio_id", albumID.value_or("")}};
    sendLookupRequest(
        urls ? std::optional(urls->front()) : std::nullopt, record,
        [completeHandler = std::move(completeHandler)](const plat::Bytes& body, const auto& error, bool isLast) {
            // Only an empty body counts as a failed try; a body that comes with an error is still
            // parsed.
            if (body.empty()) {
                // Without this the cover lookup would wait for ever.
                if (isLast) completeHandler({}, error ? error : lookupReplyUnusable());
                return false;
            }
            std::optional<plat::Error> parseError;
            const plat::Value reply = parsedLookupReply(body, &parseError);
            completeHandler(reply, parseError);
            return true;
        });
}
