#pragma once

#include "library/db/SongAndHashDAL.h"
#include "player/playback/PlayingInfoServices.h"

/// The song-hash store of the current-song record, over `SongAndHashDAL`.
/// A hash that cannot be stored is logged and dropped: the caller still has
/// it. Threads: any.
class SongAndHashBLL final : public PlayingSongHashStore {
public:
    std::optional<std::string> hashWithPath(const std::filesystem::path& path) override {
        return SongAndHashDAL().hashWithPath(path.native());
    }
    void setHash(const std::string& hash, const std::filesystem::path& path) override {
        SongAndHashDAL().setHash(hash, path.native());
    }
};
