#pragma once

#include "library/db/SongDAL.h"

/// The song records as the singer-photo lookup and the portrait view use
/// them: a record a week old or older is deleted instead of answered.
/// Threads: any.
class SongBLL {
public:
    db::DbStatus saveWithSong(const Song& song) const { return SongDAL().saveWithSong(song); }
    db::DbStatus updateWithSong(const Song& song, const std::vector<PortraitURLEntry>& entries) const {
        return SongDAL().updateWithSong(song, entries);
    }

    /// Calls the handler at once, on the calling thread, with the record of
    /// the hash while it `isValid`; an older record is deleted and the
    /// handler gets none.
    void querySongWithHash(std::string_view songhash,
                           const std::function<void(std::optional<Song>)>& completeHandler) const;
};
