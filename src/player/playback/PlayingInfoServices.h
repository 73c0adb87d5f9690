#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// What the current-song record needs of the lyrics and of the local library.
// Both sit below the player, so they implement these interfaces and the
// shell installs them (`PlayingInfo::installServices`).

/// A lyric as the record keeps it; `LyricModel` implements it. Threads: any.
class PlayingLyricModel {
public:
    virtual ~PlayingLyricModel() = default;
    /// The key the lyric was downloaded under; nothing or empty when none.
    virtual std::optional<std::string> accessKey() const = 0;
    /// Stores the user's timing offset (milliseconds) in the lyric and in
    /// the song's lyric file.
    virtual void saveOffset(std::int64_t offset) = 0;
};

/// The lyric cache, the lyric file names and the lyric folder. Threads: any.
class PlayingLyricSide {
public:
    virtual ~PlayingLyricSide() = default;
    /// Keeps the model in the in-memory lyric cache under the hash.
    virtual void setLyric(std::shared_ptr<PlayingLyricModel> model, const std::string& hash) = 0;
    /// The lyric file name, built from the access key when given and not
    /// empty, else from the hash, else from the addition key; nothing when
    /// all three are empty. The name is a plain file name: it never leads
    /// out of the lyric folder.
    virtual std::optional<std::string> getLyricFileNameWithHash(const std::optional<std::string>& hash,
                                                                const std::optional<std::string>& additionKey,
                                                                const std::optional<std::string>& accessKey) const = 0;
    virtual std::filesystem::path lyricFolder() const = 0;
};

/// The content hashes recorded for local files; `SongAndHashBLL`
/// implements it. Threads: any.
class PlayingSongHashStore {
public:
    virtual ~PlayingSongHashStore() = default;
    virtual std::optional<std::string> hashWithPath(const std::filesystem::path& path) = 0;
    virtual void setHash(const std::string& hash, const std::filesystem::path& path) = 0;
};
