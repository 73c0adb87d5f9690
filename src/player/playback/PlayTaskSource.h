#pragma once

#include "foundation/user/ZQAuth.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PlimoPlayer {
class NetStreamObject;
}

/// What the audio player asks of the download management for one song.
struct PlayTaskRequest {
    std::string songHash;
    std::string filePath;
    std::string fileName;
    std::string extName;
    std::vector<std::string> downUrls;
    std::uint64_t fileSize = 0;
    std::uint64_t qualityType = 0;
    ZQAuth auth;
    std::string audio_id;
    std::string album_audio_id;
};

/// The download management as the audio player sees it. It sits below the
/// player, so it implements this interface and the shell installs it
/// (`ZQAudioPlayer::installPlayTaskSource`).
///
/// Thread contract: both operations from any thread.
class PlayTaskSource {
public:
    /// Called with the song's stream, or with null when none could be had.
    /// The stream is valid for the call; a caller that keeps it takes a
    /// reference of its own.
    using CompleteHandler = std::function<void(PlimoPlayer::NetStreamObject* stream)>;

    virtual ~PlayTaskSource() = default;
    /// False when the request is refused (neither hash nor path, or no
    /// extension); the handler is then never called. Otherwise the handler
    /// is called once: at once on the calling thread for a file that can be
    /// read, later on another thread for a song that must be fetched. A
    /// later call holds none of the source's locks: the player takes the
    /// current-song record's lock in it.
    virtual bool startPlayTaskWithHash(const PlayTaskRequest& request, CompleteHandler completeHandler) = 0;
    /// Stops the engine task of the playing song and forgets it.
    virtual void stopPreviousPlayingTask() = 0;
};
