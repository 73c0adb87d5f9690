#pragma once

#include "library/db/Song.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <functional>
#include <optional>
#include <string>

/// The singer photos of a song: the stored record while it is younger than a
/// week, else a search by song hash (whose result is stored) or by singer
/// name (not stored). The portrait view builds its view model from the song.
/// Stateless: make one per call.
class PortraitBLL {
public:
    using CompleteHandler =
        std::function<void(const std::optional<Song>& song, const std::optional<plat::Error>& error)>;

    /// A stored song completes at once, on the calling thread, before this
    /// returns; a search completes on the main queue. With neither hash nor
    /// singer name nothing happens and the completion is not called.
    /// Threads: any (the stored song is read on the calling thread).
    void getPortraitsWithSongHashes(const std::optional<std::string>& songHash,
                                    const std::optional<std::string>& singerName,
                                    CompleteHandler completeHandler) const;

    /// The song of a photo reply, with photo addresses below
    /// "NetworkOptionDownloadPortrait"; none, and a line on stderr, when the
    /// reply lists no singer.
    static std::optional<Song> analyzing(const plat::Value& reply);
};
