#include "shell/commands/MusicCmdServices.h"

#include "foundation/LogHelper.h"
#include "library/cloud/CloudManager.h"
#include "library/cloud/MusicCloudUploader.h"
#include "library/musiclibrary/iTunesLibaryManager.h"

#include <mutex>

namespace {

constexpr const char* kModule = "MusicCmdHandlerTag";

/// Stands in for the download management until the shell files it: every
/// request is logged and nothing is downloaded.
class AbsentSongDownloads final : public SongDownloads {
public:
    void startDownloadTask(const SongDownloadRequest& request) override {
        PLIMO_LOG_INFO(kModule, "no download management, not downloading %s", request.hash.c_str());
    }
    void pauseDownloadTaskWithHash(const std::string& hash, bool) override {
        PLIMO_LOG_INFO(kModule, "no download management, not pausing %s", hash.c_str());
    }
    void deleteDownloadTaskWithHash(const std::string& hash, bool) override {
        PLIMO_LOG_INFO(kModule, "no download management, not deleting %s", hash.c_str());
    }
};

class SharedMusicCloudServices final : public MusicCloudServices {
public:
    void getAllItems(const ItemsHandler& handler) override { iTunesLibaryManager::shareInstance().getAllItems(handler); }
    void sendRequestCloudData(const plat::Dictionary& params, const plat::Dictionary& data, std::int64_t version,
                              double timeoutInterval, bool isDOduza, CloudCallback callback) override {
        CloudManager::shareInstance().sendRequestCloudData(params, data, version, timeoutInterval, isDOduza,
                                                           std::move(callback));
    }
    void resumeUploadMusicFilePath(const plat::Value& path, const std::string& userID,
                                   const std::string& token) override {
        MusicCloudUploader::shareInstance()->resumeUploadMusicFilePath(path, userID, token);
    }
    void suspendUploadMusicFile(const std::string& path) override {
        MusicCloudUploader::shareInstance()->suspendUploadMusicFile(path);
    }
};

std::mutex servicesMutex;
MusicCmdServices installed;  // under servicesMutex

}  // namespace

MusicCmdServices musicCmdServices() {
    std::lock_guard lock(servicesMutex);
    if (!installed.downloads) installed.downloads = std::make_shared<AbsentSongDownloads>();
    if (!installed.cloud) installed.cloud = std::make_shared<SharedMusicCloudServices>();
    return installed;
}

void installMusicCmdServices(MusicCmdServices services) {
    std::lock_guard lock(servicesMutex);
    installed = std::move(services);
}
