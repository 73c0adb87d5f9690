/*
 * Runs the user's download list. A start request builds or reuses a task, marks it Waiting and
 * tries for one of kMaxDownloading slots; the centre then does the fetching. When a task leaves
 * Downloading, p_setDownloadTask can give its slot to the next waiting one. A song that is playing
 * is not fetched twice: only the playing task's save path is moved. mutex_ guards the list and the
 * playing task, and methods take it again while they hold it, so it must stay recursive. Outcomes
 * are posted as notifications on the main queue.
 */
#include "download/downloader/Downloader.h"

#include "download/downloader/DownloaderLog.h"
#include "download/downloader/DownloaderMainQueue.h"
#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/SongFilePaths.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace {

constexpr std::int64_t kDeleteErrorCode = -1;

}  // namespace

const std::shared_ptr<Downloader>& Downloader::shared() {
    static const std::shared_ptr<Downloader> downloader = create(ZQDownloadCenter::shared());
    return downloader;
}

// Registration happens here and not in the constructor, because the callbacks need a weak
// reference and that needs an owning shared_ptr first. The centre files receivers by id, so a
// second downloader on the same centre takes the first one's place.
std::shared_ptr<Downloader> Downloader::create(ZQDownloadCenter& centre) {
    std::shared_ptr<Downloader> downloader(new Downloader(centre));
    centre.addCallback(downloader, kCallerId);
    // The observers hold this weak reference, so they do not keep the downloader alive; each locks
    // it for the length of one call.
    const std::weak_ptr<Downloader> weak = downloader;
    auto& notifications = plat::NotificationCenter::defaultCenter();
    downloader->ackListObserver_ = notifications.addObserver(
        "AckServiceCenterNotificationDownloadListDidResponse", [weak](const plat::Notification& notification) {
            const plat::Value& list = notification.userInfo["downloadIPList"];
            const auto live = weak.lock();
            if (live && !list.isAbsent()) live->setAckList(list.toString());
        });
    downloader->trackerErrorObserver_ =
        notifications.addObserver("TrackerErrorNotification", [weak](const plat::Notification& notification) {
            if (const auto live = weak.lock()) live->notifyPlayTrackerError(notification);
        });
    return downloader;
}

Downloader::Downloader(ZQDownloadCenter& centre) : centre_(centre) { downloadTaskList.reserve(10); }

void Downloader::setAckList(const std::string& text) { centre_.setServerList(text); }

std::shared_ptr<ZQDownloadTask> Downloader::downloadTask(const std::string& hash) {
    const std::lock_guard lock(mutex_);
    return p_getDownloadTaskWithHash(hash);
}

std::shared_ptr<ZQDownloadTask> Downloader::playingTask() {
    const std::lock_guard lock(mutex_);
    return playingTask_;
}

// ---- User downloads ----

void Downloader::startDownloadTaskWithHash(const std::string& hash, const std::string& fileName,
                                           const std::string& extName, std::vector<std::string> downUrls,
                                           std::uint64_t /*fileSize*/, std::uint64_t qualityType,
                                           std::shared_ptr<const ZQAuth> auth, const std::string& audio_id,
                                           const std::string& album_audio_id) {
    // Held to the end, so that two requests for one hash cannot both miss the task and add it
    // twice.
    const std::lock_guard lock(mutex_);
    if (hash.empty() || fileName.empty() || extName.empty()) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "startDownloadTaskWithHash unvalid para!");
        return;
    }
    // A page text that would leave its folder gets no path: refused as missing.
    const auto savePath =
        generateDownloadPathWithSaveName(DirectoryManager::musicDirectory(), fileName, extName, qualityType);
    const auto filePath = getTempPathWithSongHash(DirectoryManager::cacheSongsDirectory(), hash);
    const auto tempPath = getCachePathWithSaveName(DirectoryManager::cacheSongsDirectory(), hash, extName, qualityType);
    if (!savePath || !filePath || !tempPath) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "startDownloadTaskWithHash unvalid para!");
        return;
    }
    // A task still in the list, a paused one for instance, is used again. It keeps its addresses
    // and rights; the new ones are taken only when a task is built.
    auto task = p_getDownloadTaskWithHash(hash);
    if (!task) {
        task = std::make_shared<ZQDownloadTask>(0, 0, std::move(downUrls), hash, extName, fileName, qualityType, 1,
                                                std::move(auth));
        p_addDownloadTask(task);
    }
    // Waiting also takes a reused task out of the Downloading count, so it does not compete with
    // itself. If no slot is free it stays Waiting until p_getNextWaitingTask picks it.
    task->setDownloadStatus(ZQDownloadStatus::Waiting);
    task->setPriority(2);
    // The names cross here: the task's filePath is the path from getTempPathWithSongHash, and its
    // tempPath is the one from getCachePathWithSaveName, which the centre tests for a finished
    // file.
    task->setFilePath(filePath->string());
    task->setTempPath(tempPath->string());
    task->setSavePath(savePath->string());
    task->setAudio_id(audio_id);
    task->setAlbum_audio_id(album_audio_id);
    p_startDownloadTask(task);
}

void Downloader::p_startDownloadTask(const std::shared_ptr<ZQDownloadTask>& task) {
    const std::lock_guard lock(mutex_);
    // Null is a normal argument: p_setDownloadTask passes on whatever p_getNextWaitingTask found.
    // With all slots taken the status is left alone, so a waiting task keeps waiting.
    if (!task || p_getDownloadingCount() >= kMaxDownloading) return;
    // Must come before the success shortcut below, since p_notifyDownloadSucceeded ignores a task
    // that is not Downloading.
    task->setDownloadStatus(ZQDownloadStatus::Downloading);
    std::error_code ignored;
    const std::string savePath = task->savePath();
    // The target file is already there and readable, so the task ends as a success without going
    // to the centre.
    if (std::filesystem::is_regular_file(savePath, ignored) && ::access(savePath.c_str(), R_OK) == 0) {
        p_notifyDownloadSucceeded(task);
        return;
    }
    // The engine already has this hash through the playing task, so no second download is started.
    // Its save path moves to the music folder, and updateDownload sends that to the engine as the
    // new target.
    if (p_isDownloadTaskPlaying(*task)) {
        const auto finalPath = generateDownloadPathWithSaveName(DirectoryManager::musicDirectory(), task->saveName(),
                                                                task->extName(), task->qualityType());
        if (finalPath) playingTask_->setSavePath(finalPath->string());
        centre_.updateDownload(playingTask_);
        return;
    }
    p_notifyDownloadStarted(task);
    centre_.startDownload(task, task->isP2pPriority());
}

void Downloader::p_notifyDownloadStarted(const std::shared_ptr<ZQDownloadTask>& task) const {
    if (!task) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "start to download but task is nil");
        return;
    }
    postOnMain("MusicDownloadManagerDownloadStartNotification", plat::Value{{"hash", task->fileHash()}});
}

bool Downloader::pauseDownloadTaskWithHash(const std::string& hash, bool needStartNewTask) {
    const std::lock_guard lock(mutex_);
    if (hash.empty()) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "pauseDownloadTaskWithHash unvalid para");
        return false;
    }
    const auto task = p_getDownloadTaskWithHash(hash);
    if (!task) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "pauseDownloadTaskWithHash pause a not exist task");
        return false;
    }
    // Changing the status is what frees the slot, so with needStartNewTask the next task may start
    // before this one is stopped in the centre.
    p_setDownloadTask(task, ZQDownloadStatus::Paused, needStartNewTask);
    // Stopping a playing song would cut off its playback; it goes on loading, but with the cache
    // path as its target again.
    if (p_isDownloadTaskPlaying(*task)) p_resetPlayingTaskSavePath();
    else centre_.stopDownload(task);
    return true;
}

bool Downloader::deleteDownloadTaskWithHash(const std::string& hash, bool needStartNewTask) {
    const std::lock_guard lock(mutex_);
    if (hash.empty()) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "deleteDownloadTaskWithHash unvalid para");
        return false;
    }
    const auto task = p_getDownloadTaskWithHash(hash);
    if (!task) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "deleteDownloadTaskWithHash pause a not exist task");
        return false;
    }
    // The next waiting task is started while this one is still listed; that is harmless to the
    // count, because Deleted no longer takes a slot.
    p_setDownloadTask(task, ZQDownloadStatus::Deleted, needStartNewTask);
    p_deleteDownloadTask(task);
    // The local reference keeps the task usable after it has left the list. As with a pause, a
    // playing song is only sent back to the cache path.
    if (p_isDownloadTaskPlaying(*task)) p_resetPlayingTaskSavePath();
    else centre_.deleteDownload(task, kDeleteErrorCode);
    return true;
}

// ---- The list ----

std::size_t Downloader::p_getDownloadingCount() const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& task : downloadTaskList) {
        if (task->downloadStatus() == ZQDownloadStatus::Downloading) ++count;
        // Counting stops at the limit, so the result serves to tell whether a slot is free, not
        // how many tasks there are.
        if (count >= kMaxDownloading) break;
    }
    return count;
}

std::shared_ptr<ZQDownloadTask> Downloader::p_getDownloadTaskWithHash(const std::string& hash) const {
    if (hash.empty()) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "p_getDownloadTaskWithHash unvalid para");
        return nullptr;
    }
    const std::lock_guard lock(mutex_);
    const auto found =
        std::ranges::find_if(downloadTaskList, [&](const auto& task) { return task->fileHash() == hash; });
    return found == downloadTaskList.end() ? nullptr : *found;
}

// Looks up by the key the engine uses, where p_getDownloadTaskWithHash goes by the file hash.
std::shared_ptr<ZQDownloadTask> Downloader::p_getDownloadTaskWithFileKey(const std::string& key) const {
    if (key.empty()) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "p_getDownloadTaskWithFileKey unvalid para");
        return nullptr;
    }
    const std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(downloadTaskList, [&](const auto& task) { return task->fileKey() == key; });
    return found == downloadTaskList.end() ? nullptr : *found;
}

void Downloader::p_addDownloadTask(const std::shared_ptr<ZQDownloadTask>& task) {
    const std::lock_guard lock(mutex_);
    // Compares objects, not hashes: a second task object for the same hash would be let in, so the
    // caller has to look the hash up first, under the same lock.
    if (std::ranges::find(downloadTaskList, task) != downloadTaskList.end()) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "p_addDownloadTask add a exist task");
        return;
    }
    downloadTaskList.push_back(task);
}

void Downloader::p_deleteDownloadTask(const std::shared_ptr<ZQDownloadTask>& task) {
    const std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(downloadTaskList, task);
    if (found == downloadTaskList.end()) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "p_deleteDownloadTask remove a non exist task");
        return;
    }
    downloadTaskList.erase(found);
}

// Sets a status and, if asked, fills the slot this frees. Only a task that was Downloading frees
// one: pausing a Waiting task starts nothing. The new status is written first, as the old one
// would still count against the limit: with all slots taken, one task turning Paused leaves one
// slot, and the first Waiting task gets it.
void Downloader::p_setDownloadTask(const std::shared_ptr<ZQDownloadTask>& task, ZQDownloadStatus status,
                                   bool needStartNewTask) {
    const std::lock_guard lock(mutex_);
    const ZQDownloadStatus old = task->downloadStatus();
    task->setDownloadStatus(status);
    if (needStartNewTask && old == ZQDownloadStatus::Downloading) p_startDownloadTask(p_getNextWaitingTask());
}

std::shared_ptr<ZQDownloadTask> Downloader::p_getNextWaitingTask() const {
    const std::lock_guard lock(mutex_);
    // Tasks are added at the end, so the one that has been in the list longest goes first. A
    // paused task that is started again keeps its old place.
    const auto found = std::ranges::find_if(
        downloadTaskList, [](const auto& task) { return task->downloadStatus() == ZQDownloadStatus::Waiting; });
    return found == downloadTaskList.end() ? nullptr : *found;
}

bool Downloader::p_isDownloadTaskPlaying(const ZQDownloadTask& task) const {
    const std::lock_guard lock(mutex_);
    // Compared by hash, since the playing task may be a different object from the one in the list.
    return playingTask_ && playingTask_->fileHash() == task.fileHash();
}

void Downloader::p_handleCompletedTaskWithTask(const std::shared_ptr<ZQDownloadTask>& task) {
    std::error_code error;
    // The size is read before deleteDownload below. A failed read gives 0, which makes the success
    // step measure the file at the save path instead.
    const auto size = std::filesystem::file_size(task->tempPath(), error);
    task->setFileSize(error ? 0 : static_cast<std::int64_t>(size));
    centre_.deleteDownload(task, kDeleteErrorCode);
}

void Downloader::p_resetPlayingTaskSavePath() {
    const std::lock_guard lock(mutex_);
    if (!playingTask_) return;
    const auto cachePath = getCachePathWithSaveName(DirectoryManager::cacheSongsDirectory(), playingTask_->fileHash(),
                                                    playingTask_->extName(), playingTask_->qualityType());
    // Without a cache path the save path stays as it is, and the engine is still sent the current
    // options.
    if (cachePath) playingTask_->setSavePath(cachePath->string());
    centre_.updateDownload(playingTask_);
}

// ---- Outcomes ----

void Downloader::p_notifyDownloadSucceeded(const std::shared_ptr<ZQDownloadTask>& task) {
    const std::lock_guard lock(mutex_);
    // Lets one outcome through: the first changes the status, so a repeated report, or one that
    // comes after a pause or deletion, ends here.
    if (task->downloadStatus() != ZQDownloadStatus::Downloading) return;
    // This can come back into this method: if the next waiting task's file is already on disk, it
    // succeeds at once and passes its slot on in turn, until a task needs the engine or none is
    // waiting.
    p_setDownloadTask(task, ZQDownloadStatus::Succeeded, true);
    p_deleteDownloadTask(task);
    // The block shares ownership of the task, which has left the list by the time it runs.
    ZQDispatch::main(ZQBlockObj::blockObj([task] {
        if (task->fileSize() == 0) {
            std::error_code error;
            const auto size = std::filesystem::file_size(task->savePath(), error);
            if (error) PLIMO_LOG_ERROR(kDownloaderLogModule, "error occured when get size:%s", error.message().c_str());
            else task->setFileSize(static_cast<std::int64_t>(size));
        }
        // Tasks of another class have had their size filled in above but get no notification.
        if (task->classId() != 1) return;
        plat::NotificationCenter::defaultCenter().post(
            "MusicDownloadManagerDownloadSucceedNotification", {},
            plat::Value{
                {"savePath", task->savePath()}, {"downKey", plat::ObjectRef(task)}, {"songName", task->saveName()}});
    }));
}

void Downloader::p_notifyDownloadFailed(const std::shared_ptr<ZQDownloadTask>& task, const plat::Value& info) {
    const std::lock_guard lock(mutex_);
    // The same guard as for success: a task that has been paused, deleted or finished in the
    // meantime is not reported as failed.
    if (task->downloadStatus() != ZQDownloadStatus::Downloading) return;
    p_setDownloadTask(task, ZQDownloadStatus::Failed, true);
    p_deleteDownloadTask(task);
    // The entries of the failure report are kept and the task and song name added; a report that
    // is no dictionary counts as an empty one.
    plat::Value payload = plat::Value::mutableDictionary(info.isDictionary() ? info.dictionary() : plat::Dictionary{});
    payload.set("downKey", plat::ObjectRef(task));
    payload.set("songName", task->saveName());
    postOnMain("MusicDownloadManagerDownloadFailureNotification", std::move(payload));
}
