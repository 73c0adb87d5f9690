#pragma once

#include "foundation/hub/PlayerStatus.h"
#include "platform/notify/Observable.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the state hub needs of the player, the lyrics and the downloads. Those
// subsystems sit below the foundation, so they implement these interfaces
// and hand them to the hub when they start.

/// The facts of the current song that the hub reads.
struct CurrentSongFacts {
    std::string songHash;
    std::string songName;
    std::int64_t duration = 0;  // milliseconds
    std::uint64_t qualityType = 0;
    /// The song's download progress record, whose integer "error" is its
    /// download error; absent when there is none.
    plat::Value loadingInfo;
    /// The current-song record itself, stored as "playSongInfo".
    plat::ObjectRef record;
};

/// The audio player and its current song.
///
/// Thread contract: `volume` and `playerStatus` are set on the main thread
/// only. The hub observes them and keeps its state without locks; debug
/// builds check it.
class HubPlayer {
public:
    virtual ~HubPlayer() = default;
    /// 0 to 1.
    virtual plat::Observable<float>& volume() = 0;
    virtual plat::Observable<PlayerStatus>& playerStatus() = 0;
    virtual std::int64_t streamErrorCode() const = 0;
    virtual std::int64_t subPlayError() const = 0;
    virtual CurrentSongFacts currentSong() const = 0;
};

/// The lyric lookup, which answers later with
/// "LyricManagerGetLyricResponseNotification".
class HubLyricLookup {
public:
    virtual ~HubLyricLookup() = default;
    virtual void getLyricWithKeyword(const std::string& keyword, std::int64_t duration, const std::string& hash,
                                     bool isManual, std::function<void(const plat::Value&)> completeHandler) = 0;
};

/// What a download key in a download notification answers.
class HubDownloadKey : public plat::Object {
public:
    virtual std::string fileHash() const = 0;
    virtual std::uint64_t fileSize() const = 0;
    virtual std::string savePath() const = 0;
};

/// What a running download task in a progress notification answers.
class HubDownloadTask : public HubDownloadKey {
public:
    struct Progress {
        float downloadedProgress = 0;  // 0 to 1
        std::uint64_t fileSize = 0;
        std::int64_t speedNow = 0;
    };
    virtual std::optional<Progress> downloadingInfo() const = 0;
    virtual std::string p2pHash() const = 0;
};
