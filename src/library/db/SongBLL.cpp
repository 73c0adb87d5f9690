/*
 * Puts an age check between the stored song records and their users, so a stale record is reported
 * as missing.
 */
#include "library/db/SongBLL.h"

#include <utility>

void SongBLL::querySongWithHash(std::string_view songhash,
                                const std::function<void(std::optional<Song>)>& completeHandler) const {
    const SongDAL dal;
    dal.querySongWithHash(songhash, [&dal, &completeHandler](std::optional<Song> song) {
        if (song && !song->isValid()) {
            // The status is not used: the handler gets none even if the deletion fails.
            dal.deleteSong(*song);
            song.reset();
        }
        completeHandler(std::move(song));
    });
}
