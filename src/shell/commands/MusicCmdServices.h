#pragma once

#include "foundation/user/ZQAuth.h"
#include "platform/net/UrlResponse.h"
#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the music commands ask of the download management and of the library
// and cloud services. The handler is made with them: the shared services in
// the program, recording ones in tests.

/// One user download as the music commands queue it.
struct SongDownloadRequest {
    std::string hash;
    std::string fileName;
    std::string extName;
    std::uint64_t fileSize = 0;
    std::uint64_t qualityType = 0;
    ZQAuth auth;
    std::string audio_id;
    std::string album_audio_id;
};

/// The download management's user downloads. Threads: main.
class SongDownloads {
public:
    virtual ~SongDownloads() = default;
    /// Queues the download; its save path lies in the music folder.
    virtual void startDownloadTask(const SongDownloadRequest& request) = 0;
    /// `needStartNewTask`: the next waiting download may start.
    virtual void pauseDownloadTaskWithHash(const std::string& hash, bool needStartNewTask) = 0;
    virtual void deleteDownloadTaskWithHash(const std::string& hash, bool needStartNewTask) = 0;
};

/// The music library, the cloud-playlist service and the cloud uploads.
/// Threads: `getAllItems` from the play-with-plimo queue, the uploads from
/// a global queue, the rest from the main thread.
class MusicCloudServices {
public:
    using ItemsHandler =
        std::function<void(const std::optional<plat::Array>& items, const std::optional<plat::Error>& error)>;
    using CloudCallback =
        std::function<void(const std::optional<plat::Dictionary>& reply,
                           const std::optional<plat::UrlResponse>& response, const std::optional<plat::Error>& error)>;

    virtual ~MusicCloudServices() = default;
    /// Calls the handler at once, on the calling thread.
    virtual void getAllItems(const ItemsHandler& handler) = 0;
    /// The callback runs once at most, on the main queue.
    virtual void sendRequestCloudData(const plat::Dictionary& params, const plat::Dictionary& data,
                                      std::int64_t version, double timeoutInterval, bool isDOduza,
                                      CloudCallback callback) = 0;
    /// `path`: a path text or a dictionary with "path".
    virtual void resumeUploadMusicFilePath(const plat::Value& path, const std::string& userID,
                                           const std::string& token) = 0;
    virtual void suspendUploadMusicFile(const std::string& path) = 0;
};

struct MusicCmdServices {
    std::shared_ptr<SongDownloads> downloads;
    std::shared_ptr<MusicCloudServices> cloud;
};

/// The shared downloader, library, cloud manager and uploader.
MusicCmdServices sharedMusicCmdServices();
