/*
 * Turns one key snapshot into the two records the engine takes: what to fetch and where it lies,
 * and how to fetch it. Both builders read the snapshot alone, apart from a disk check on its cache
 * path, and change nothing in the centre. A start needs both records, while entering a download
 * needs only the first.
 */
#include "download/center/ZQDownloadCenter.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

constexpr std::int32_t kSourceDownloadCentre = 1;
constexpr std::int32_t kKindMusicVideo = 2;
constexpr std::int32_t kKindSong = 1;

bool readableFile(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a missing file or a failed lookup count as unreadable instead
    // of throwing.
    return !path.empty() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

engine::DownAuthInfo authInfo(const std::shared_ptr<const ZQAuth>& auth) {
    engine::DownAuthInfo info;
    if (!auth) {
        info.noAuth = true;
        return info;
    }
    info.module = auth->module();
    info.downloadRight = auth->isDownload() ? 1 : 0;
    // An absent album goes out as "0", not as an empty text.
    info.albumId = auth->albumID().value_or("0");
    return info;
}

}  // namespace

engine::DownFileInfo ZQDownloadCenter::pOCObject(const ZQDownLoadKey::Snapshot& key) {
    engine::DownFileInfo info;
    info.key = key.fileHash;
    // A finished cache file lets the engine copy instead of downloading.
    info.completeOnDisk = readableFile(key.tempPath);
    info.dataPath = info.completeOnDisk ? key.tempPath : key.filePath;
    if (key.downUrls) info.urls = *key.downUrls;
    info.p2pHash = key.p2pHash;
    info.source = kSourceDownloadCentre;
    // A class other than the video one goes out as a song.
    info.kind = key.classId == ZQDownLoadKey::kMusicVideoClass ? kKindMusicVideo : kKindSong;
    info.fileHash = key.fileHash;
    info.extension = key.extName;
    info.fileSize = static_cast<std::int64_t>(key.fileSize);
    info.startFlag = false;
    info.quality = static_cast<std::int32_t>(key.qualityType);
    info.bitRate = key.bitRate;
    info.auth = authInfo(key.auth);
    return info;
}

engine::DownOption ZQDownloadCenter::pBuildEngineOption(const ZQDownLoadKey::Snapshot& key,
                                                        std::optional<bool> p2pPriority) {
    engine::DownOption option;
    option.priority = key.priority;
    option.focus = key.isPlaying;
    option.targetPath = key.savePath;
    option.speedUp = key.needSpeedUp;
    // A caller with no choice of its own, such as updateDownload, passes nullopt and gets false.
    option.p2pPriority = p2pPriority.value_or(false);
    return option;
}
