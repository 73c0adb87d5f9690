#pragma once

#include "foundation/user/ZQAuth.h"
#include "platform/value/Value.h"
#include "player/playback/PlayingInfoServices.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

/// The current song: what is playing or about to play, shared by the page
/// commands, the player and the download manager.
///
/// Thread contract: the record is also the lock that serialises changes of
/// the current song (`std::lock_guard lock(*PlayingInfo::shared())`).
/// Its fields are read and written only while holding it; the lock is
/// recursive, so a holder may call code that takes it again.
/// The methods below take the lock themselves where they touch fields.
/// `getLocalHashWithPath` needs no lock and may be called from any thread.
class PlayingInfo : public plat::Object {
public:
    /// Play states of `playStatus`.
    static constexpr std::uint64_t kStatusStopped = 1;
    static constexpr std::uint64_t kStatusPaused = 2;
    static constexpr std::uint64_t kStatusPlaying = 4;

    struct Services {
        /// None until the lyrics start: a lyric choice then does nothing.
        std::shared_ptr<PlayingLyricSide> lyric;
        /// None: hashes are kept in memory for the run.
        std::shared_ptr<PlayingSongHashStore> songHashes;
    };
    /// Called by the shell at start, before songs play; tests install their
    /// own and put the defaults back with `installServices({})`.
    static void installServices(Services services);

    static const std::shared_ptr<PlayingInfo>& shared();

    /// A cleared record with an empty rights record.
    PlayingInfo();

    void lock() const { mutex_.lock(); }
    void unlock() const { mutex_.unlock(); }
    bool try_lock() const { return mutex_.try_lock(); }

    /// Forgets the song: hashes, song name, path, duration, quality,
    /// extension, priority flag, singer id, both audio ids, the rights'
    /// download flag, album and module, loading information, cache speeds,
    /// comment count, singers and album name, and marks it stopped. The
    /// singer's name, the lyric and the rest of the rights stay: the views
    /// keep showing them until the next song fills the record.
    void clear();

    /// How many files' hashes `getLocalHashWithPath` remembers; the least
    /// recently used is forgotten first.
    static constexpr std::size_t kLocalHashCacheSize = 4096;

    /// Under the record's lock: true when either hash is empty, else whether
    /// `hash` is the current song's.
    bool isCurrentSong(std::string_view hash) const;

    /// The lower-case hexadecimal MD5 of the file's bytes; nothing when it
    /// is no readable regular file. Hashes are remembered by path and used
    /// again while the file keeps its size and modification time. Reads the
    /// whole file: call it off the main thread.
    static std::optional<std::string> getLocalHashWithPath(const std::filesystem::path& path);

    /// The title to show: the part of `songName` after the first " - "
    /// (unless that is blank), spaces and tabs trimmed, without its parts
    /// in "【" … "】".
    std::string getFitSongName() const;
    /// The same as `songHash`.
    std::string fileKey() const;
    bool isStopped() const;
    /// Downloads are not tracked here.
    bool isDownloading() const { return false; }

    /// The lyric the state hub shows now, as its "playLyric" attribute holds
    /// it. Main thread, like the hub.
    std::shared_ptr<PlayingLyricModel> getCurrentLyric() const;
    /// Gives the user's timing offset (milliseconds) to the current lyric.
    void saveOffset(std::int64_t offset) const;
    /// Makes the chosen lyric the current song's: caches it under the song's
    /// hash and moves its file over the song's own lyric file, on a global
    /// queue; returns at once. Failures are logged.
    void changeCurrentLyricTo(std::shared_ptr<PlayingLyricModel> model) const;

    std::string description() const override;

    bool isItunesMusic = false;
    std::string songHash;
    std::string localHash;
    std::string remoteHash;
    std::string songName;
    std::string singerName;
    std::string singerID;
    std::string filePath;
    std::string extName;
    std::string album_audio_id;
    std::string audio_id;
    std::string albumName;
    std::string UID4Lyric;
    plat::Array singers;
    std::int64_t duration = 0;  // milliseconds
    std::uint64_t fileSize = 0;
    /// 5 marks a stream whose error is reported as "t" plus the stream error.
    std::uint64_t qualityType = 0;
    std::int64_t priority = 0;
    bool isPriority = false;
    std::int64_t countOfComment = 0;
    /// The song's rights record.
    ZQAuth auth;
    /// The lyric in use, set by the lyric manager.
    std::shared_ptr<PlayingLyricModel> lyricModel;
    /// The bookmarked file whose access was last started for playing.
    std::optional<std::filesystem::path> URLOfBookmarkAccessing;
    /// The download progress record; its integer "error" is the song's
    /// download error. Absent when there is none.
    plat::Value loadingInfo;
    std::uint64_t playStatus = kStatusStopped;
    std::int64_t cacheAvgSpeed = 0;
    std::int64_t cacheCurrentSpeed = 0;

private:
    mutable std::recursive_mutex mutex_;
};
