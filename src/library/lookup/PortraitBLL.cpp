/*
 * Asks the local store first and goes to `PortraitDAL` only when it yields nothing. Search replies
 * are carried to the main queue, and only there turned into a `Song`; the path by song hash also
 * saves the song before completing.
 */
#include "library/lookup/PortraitBLL.h"

#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "library/db/SongBLL.h"
#include "library/lookup/LookupReplies.h"
#include "library/lookup/PortraitDAL.h"
#include "platform/runloop/Clock.h"
#include "service/config/NetworkConfig.h"

#include <utility>

namespace {

constexpr const char* kDownloadURLKey = "NetworkOptionDownloadPortrait";
constexpr const char* kPortraitBLLLogModule = "PortraitBLL";

// The stored record rather than the analysed one: the portrait view saves
// the user's hidden photos into the stored record.
std::optional<Song> storedSong(Song song) {
    // The save must come before the query, which reads back what is then stored under the same
    // hash. If the query fails or finds nothing, the analysed song is returned instead, so a
    // storage failure does not lose the photos.
    SongBLL().saveWithSong(song);
    auto stored = SongDAL().query(song.songhash);
    if (stored.ok() && stored.value()) return std::move(*stored.value());
    return song;
}

}  // namespace

std::optional<Song> PortraitBLL::analyzing(const plat::Value& reply) {
    // Without a configured download address the singers are still returned, but with no photo
    // addresses.
    auto song = songFromPhotoReply(reply, NetworkConfig::shared().urlByKey(kDownloadURLKey), plat::wallClockNow());
    // Most songs have no photos: that is no news worth more than debugging.
    if (!song) PLIMO_LOG_DEBUG(kPortraitBLLLogModule, "暂无写真！");
    return song;
}

void PortraitBLL::getPortraitsWithSongHashes(const std::optional<std::string>& songHash,
                                             const std::optional<std::string>& singerName,
                                             CompleteHandler completeHandler) const {
    const std::string hash = songHash.value_or("");
    std::optional<Song> stored;
    // The callback writes to a local variable by reference, which works only because it runs
    // before `querySongWithHash` returns; the next line relies on that too.
    SongBLL().querySongWithHash(hash, [&stored](std::optional<Song> song) { stored = std::move(song); });
    if (stored) return completeHandler(stored, std::nullopt);

    if (!hash.empty()) {
        PortraitDAL().getPortraitsWithSongHash(
            hash, "", "",
            [hash, completeHandler = std::move(completeHandler)](const plat::Value& reply, const auto& error) {
                // The block holds copies of reply and error, since the references belong to a
                // callback that may have returned by the time the block runs.
                ZQDispatch::main(ZQBlockObj::blockObj([hash, completeHandler, reply, error] {
                    auto song = analyzing(reply);
                    if (song) {
                        // The reply doesn't supply the hash, and it has to be set before
                        // `storedSong`, which uses it as the key.
                        song->songhash = hash;
                        song = storedSong(std::move(*song));
                    }
                    // The song and the error can both be empty here, when a reply parsed well but
                    // lists no singer.
                    completeHandler(song, error);
                }));
            });
    } else if (singerName && !singerName->empty()) {
        PortraitDAL().getPortraitsWithSingerName(
            singerName, [completeHandler = std::move(completeHandler)](const plat::Value& reply, const auto& error) {
                ZQDispatch::main(ZQBlockObj::blockObj(
                    [completeHandler, reply, error] { completeHandler(analyzing(reply), error); }));
            });
    }
}
