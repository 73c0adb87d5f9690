#pragma once

#include "foundation/user/ZQAuth.h"
#include "platform/Value.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

/// The current song: what is playing or about to play, shared by the page
/// commands, the player and the download manager.
///
/// Thread contract: the record is also the lock that serialises changes of
/// the current song (`std::lock_guard lock(*PlayingInfo::shareInstance())`).
/// Its fields are read and written only while holding it; the lock is
/// recursive, so a holder may call code that takes it again.
/// `getLocalHashWithPath` needs no lock and may be called from any thread.
class PlayingInfo : public plat::Object {
public:
    /// Play states of `playStatus`.
    static constexpr std::uint64_t kStatusStopped = 1;
    static constexpr std::uint64_t kStatusPaused = 2;
    static constexpr std::uint64_t kStatusPlaying = 4;

    static const std::shared_ptr<PlayingInfo>& shareInstance();

    void lock() const { mutex_.lock(); }
    void unlock() const { mutex_.unlock(); }
    bool try_lock() const { return mutex_.try_lock(); }

    /// Forgets the song: hashes, names, path, duration, quality, extension,
    /// priority flag, singer id, the rights' download flag, album and module,
    /// loading information, cache speeds, comment count, singers and album
    /// name. The rest stays, the rights' privilege among it.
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

    std::string description() const override;

    bool isItunesMusic = false;
    std::string songHash;
    std::string localHash;
    std::string remoteHash;
    std::string songName;
    std::string singerName;
    std::string singerId;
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
    /// Set by the download manager while the song is being fetched.
    bool isDownloading = false;
    /// The song's rights record.
    ZQAuth auth;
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
