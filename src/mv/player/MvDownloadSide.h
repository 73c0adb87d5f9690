#pragma once

#include <functional>
#include <optional>
#include <string>

/// What the music-video player asks of the downloader: the address of a
/// video (a cached file's "file://" address, or the local proxy's address
/// while the video downloads or for the user's own file) and the end of the
/// playing task.
class MvDownloadSide {
public:
    /// The address, or nothing when none could be made; called on any thread.
    using AddressBlock = std::function<void(std::optional<std::string> url)>;

    virtual ~MvDownloadSide() = default;
    /// Stops the previous playing task, then answers the address of the
    /// video of `hash`, starting its playing task when it is not cached; with
    /// a `filePath`, the address of that file of the user's own instead.
    virtual void playMV(const std::string& hash, const std::string& filePath, const std::string& fileName, bool speedUp,
                        AddressBlock completion) = 0;
    virtual void stopPreviousPlayingTask() = 0;
};
