/*
 * Receives the centre's progress and state reports and turns them into task updates, main-queue
 * notifications and values in the current-song record. Progress is stored on the matching task and
 * announced; state reports pass through updateDownloadKey to p_handleState, which ends, fails or
 * ignores a task depending on whether the key belongs to the list, the playing task or both. Two
 * locks are involved, the downloader's and the record's, and they are taken one after the other,
 * never nested. Tracker errors arrive separately, as notifications.
 */
#include "download/downloader/Downloader.h"

#include "download/downloader/DownloaderLog.h"
#include "download/downloader/DownloaderMainQueue.h"
#include "download/key/DownloadState.h"
#include "download/key/ZQDownLoadKey.h"
#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "player/playback/PlayingInfo.h"

#include <system_error>

namespace {

/// The engine's code for a target file that already exists.
constexpr std::int64_t kTargetExistsError = 30;

}  // namespace

// Stores a progress report and announces it. A listed task takes precedence: when the key also
// belongs to the playing task, only the listed one receives the figures. A listed task of a class
// other than 1 ends the method here, so the record's speeds stay as they were too.
void Downloader::updateProgressDownloadKey(const std::string& key,
                                           const std::shared_ptr<const ZQDownloadingInfo>& downloadInfo) {
    if (key.empty() || !downloadInfo) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "updateProgressDownloadKey unvalid para");
        return;
    }
    bool playing = false;
    {
        const std::lock_guard lock(mutex_);
        playing = playingTask_ && playingTask_->fileKey() == key;
        if (const auto task = p_getDownloadTaskWithFileKey(key)) {
            if (task->classId() != 1) return;
            task->setDownloadingInfo(*downloadInfo);
            // The block runs later on the main queue, so the status is tested there again: a task
            // paused in the meantime posts no progress. The captured pointers keep task and report
            // alive until then.
            ZQDispatch::main(ZQBlockObj::blockObj([task, record = downloadInfo] {
                if (task->downloadStatus() != ZQDownloadStatus::Downloading) return;
                plat::NotificationCenter::defaultCenter().post(
                    "MusicDownloadManagerDownloadProgressNotification", {},
                    plat::Value{{"downloadkey", plat::ObjectRef(task)}, {"songName", task->saveName()}});
                PLIMO_LOG_DEBUG(kDownloaderLogModule, "下载进度通知：hash:%s,progress:%s", task->fileHash().c_str(),
                                record->description().c_str());
            }));
        } else if (playingTask_) {
            playingTask_->setDownloadingInfo(*downloadInfo);
            if (playingTask_->classId() == ZQDownLoadKey::kMusicVideoClass) {
                PLIMO_LOG_INFO("Log tag for MV", "fileKey:%s, downloadInfo:%s", key.c_str(),
                               downloadInfo->description().c_str());
                postOnMain("MVDownloadManagerDownloadUpdateNotification",
                           plat::Value{{"task", plat::ObjectRef(playingTask_)}});
            }
        }
    }
    // After the lock: the page's play command holds the record's lock while
    // it asks for a play task, which takes ours.
    if (playing) {
        const auto& record = PlayingInfo::shared();
        const std::lock_guard recordLock(*record);
        record->cacheAvgSpeed = downloadInfo->speedAvg;
        record->cacheCurrentSpeed = downloadInfo->speedNow;
    }
}

// Hands a state report to the current-song record and then to the tasks. The inner scope matters:
// it releases the record's lock before p_handleState takes mutex_, which keeps the lock order free
// of a cycle with the player.
void Downloader::updateDownloadKey(const std::string& key, const plat::Value& info) {
    {
        const auto& record = PlayingInfo::shared();
        const std::lock_guard recordLock(*record);
        if (!record->songHash.empty() && record->fileKey() == key) record->loadingInfo = info;
    }
    if (key.empty() || !info.isDictionary()) {
        PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "updateDownloadKey nil task");
        return;
    }
    PLIMO_LOG_INFO(kDownloaderLogModule, "fileKey:%s, downloadInfo:%s", key.c_str(), info.description().c_str());
    p_handleState(key, info);
}

// Decides what a state report means for the tasks under its key. A state that is no valid number
// is none and equals neither kFailed nor kFinished, so such a report ends no task. In each branch
// failure is tested before the error entry, because a failed report usually carries an error as
// well.
void Downloader::p_handleState(const std::string& key, const plat::Value& info) {
    const std::lock_guard lock(mutex_);
    const auto listed = p_getDownloadTaskWithFileKey(key);
    const auto playing = playingTask_ && playingTask_->fileKey() == key ? playingTask_ : nullptr;
    std::optional<engine::DownTaskState> state = taskStateOf(info["state"]);
    const bool errorEntrySet = info["error"].toInt() != 0;
    auto succeed = [&](const std::shared_ptr<ZQDownloadTask>& task) {
        if (task->classId() != 1) return;
        p_notifyDownloadSucceeded(task);
        PLIMO_LOG_INFO(kDownloaderLogModule, "下载完成通知：%s", task->fileHash().c_str());
    };
    // One engine download served both tasks. Completion is handled through the playing task, which
    // carried the download, while the notification goes to the listed task the user sees. The
    // local pointer keeps the playing task alive after the reset.
    if (listed && playing) {
        if (state == engine::DownTaskState::kFailed) {
            p_notifyDownloadFailed(listed, info);
            p_handleCompletedTaskWithTask(playing);
            playingTask_.reset();
        } else if (errorEntrySet) {
            // Kept on purpose: a report that carries an error but is no failure never counts as the end.
        } else if (state == engine::DownTaskState::kFinished) {
            p_handleCompletedTaskWithTask(playing);
            playingTask_.reset();
            succeed(listed);
        }
        return;
    }
    if (listed) {
        std::int64_t code = errorCodeOfState(info);
        // A target that already exists counts as success. A failed state with code 30 becomes
        // kFinished with code 0 and so reaches the completion branch below. Both values must
        // change: with the code left at 30 the report would stop at the non-zero test.
        if (state == engine::DownTaskState::kFailed && code == kTargetExistsError) {
            p_checkExistingFile(*listed);
            state = engine::DownTaskState::kFinished;
            code = 0;
        }
        if (state == engine::DownTaskState::kFailed) {
            p_notifyDownloadFailed(listed, info);
            p_handleCompletedTaskWithTask(listed);
        } else if (code != 0) {
            // Kept on purpose, as above.
        } else if (state == engine::DownTaskState::kFinished) {
            p_handleCompletedTaskWithTask(listed);
            succeed(listed);
        }
        return;
    }
    if (playing) {
        // Every state of a music video is forwarded to its observers with the task added, failure
        // and finish included. playingTask_ is kept, so the task remains until it is stopped or
        // replaced.
        if (playing->classId() == ZQDownLoadKey::kMusicVideoClass) {
            plat::Value payload = plat::Value::mutableDictionary(info.dictionary());
            payload.set("task", plat::ObjectRef(playing));
            postOnMain("MVDownloadManagerDownloadUpdateNotification", std::move(payload));
        } else if (state == engine::DownTaskState::kFailed) {
            p_handleCompletedTaskWithTask(playing);
            // Only cloud files announce a playback failure from here; for other songs the task is
            // completed and dropped without a notification.
            if (playing->qualityType() == ZQDownLoadKey::kCloudFileQuality) {
                postOnMain("ZQAudioPlayerPlayCloudError", info);
            }
            playingTask_.reset();
        } else if (!errorEntrySet && state == engine::DownTaskState::kFinished) {
            p_handleCompletedTaskWithTask(playing);
            playingTask_.reset();
        }
        return;
    }
    PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "updateDownloadKey unvalid filekey");
}

// The error_code overload reports a missing file as an error to log rather than an exception. The
// outcome decides nothing: the caller treats the download as finished either way.
void Downloader::p_checkExistingFile(const ZQDownloadTask& task) const {
    for (const std::string& path : {task.filePath(), task.savePath()}) {
        std::error_code error;
        static_cast<void>(std::filesystem::file_size(path, error));
        if (error) PLIMO_LOG_ERROR(kDownloaderLogModule, "error:%d", error.value());
    }
}

// Fails the listed task named by the notification's "fileHash" and passes the whole payload on as
// the failure info. A missing or non-text hash, or one not in the list, is ignored, and the
// playing task is not touched.
void Downloader::notifyPlayTrackerError(const plat::Notification& notification) {
    const std::lock_guard lock(mutex_);
    const plat::Value& hash = notification.userInfo["fileHash"];
    if (!hash.isString()) return;
    if (const auto task = p_getDownloadTaskWithHash(hash.stringRef()))
        p_notifyDownloadFailed(task, notification.userInfo);
}
