/*
 * Connects the music commands to the program's shared downloader, music library, cloud manager and
 * uploader. The two classes hold no state and pass each call straight on, on the caller's thread,
 * so keeping the thread rules of their interfaces is up to the caller. sharedMusicCmdServices puts
 * one of each into the struct the command handler works with.
 */
#include "shell/commands/MusicCmdServices.h"

#include "download/downloader/Downloader.h"
#include "library/cloud/CloudManager.h"
#include "library/cloud/MusicCloudUploader.h"
#include "library/musiclibrary/iTunesLibraryManager.h"

namespace {

class SharedSongDownloads final : public SongDownloads {
public:
    void startDownloadTask(const SongDownloadRequest& request) override {
        // The request is only borrowed for this call, so its auth is copied into a shared,
        // read-only object that can outlive it.
        Downloader::shared()->startDownloadTaskWithHash(
            request.hash, request.fileName, request.extName, {}, request.fileSize, request.qualityType,
            std::make_shared<const ZQAuth>(request.auth), request.audio_id, request.album_audio_id);
    }
    void pauseDownloadTaskWithHash(const std::string& hash, bool needStartNewTask) override {
        Downloader::shared()->pauseDownloadTaskWithHash(hash, needStartNewTask);
    }
    void deleteDownloadTaskWithHash(const std::string& hash, bool needStartNewTask) override {
        Downloader::shared()->deleteDownloadTaskWithHash(hash, needStartNewTask);
    }
};

class SharedMusicCloudServices final : public MusicCloudServices {
public:
    void getAllItems(const ItemsHandler& handler) override { iTunesLibraryManager::shared().getAllItems(handler); }
    void sendRequestCloudData(const plat::Dictionary& params, const plat::Dictionary& data, std::int64_t version,
                              double timeoutInterval, bool isDOduza, CloudCallback callback) override {
        CloudManager::shared().sendRequestCloudData(params, data, version, timeoutInterval, isDOduza,
                                                    std::move(callback));
    }
    void resumeUploadMusicFilePath(const plat::Value& path, const std::string& userID,
                                   const std::string& token) override {
        MusicCloudUploader::shared()->resumeUploadMusicFilePath(path, userID, token);
    }
    void suspendUploadMusicFile(const std::string& path) override {
        MusicCloudUploader::shared()->suspendUploadMusicFile(path);
    }
};

}  // namespace

// Each call makes new adapters, but they reach the same shared objects. Shared ownership lets a
// queued block keep its adapter alive on its own.
MusicCmdServices sharedMusicCmdServices() {
    return {std::make_shared<SharedSongDownloads>(), std::make_shared<SharedMusicCloudServices>()};
}
