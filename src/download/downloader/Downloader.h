#pragma once

#include "download/center/ZQDownloadCenter.h"
#include "download/center/ZQDownloadProtocol.h"
#include "download/key/ZQDownloadTask.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Error.h"
#include "player/playback/PlayTaskSource.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// The task manager between the download centre and its callers: the
/// user's downloads (at most three at once, the rest waiting), the one
/// playing task that feeds the player, the centre's reports turned into
/// status changes and notifications, and plain HTTP downloads.
///
/// Thread contract: every operation from any thread. One recursive lock
/// guards the list and the playing task. It is never held while the
/// current-song record's lock is taken, nor while a stream or URL handler
/// runs: the player holds that record's lock when it asks for a stream.
/// Notifications are posted on the main queue and read the task when they run.
class Downloader final : public ZQDownloadProtocol,
                         public PlayTaskSource,
                         public std::enable_shared_from_this<Downloader> {
public:
    /// The caller id the downloader registers its reports under.
    static constexpr std::int64_t kCallerId = 2;
    /// Most user downloads in status 1 at once.
    static constexpr std::size_t kMaxDownloading = 3;

    using StreamHandle = ZQDownloadCenter::StreamHandle;
    using StreamHandler = ZQDownloadCenter::StreamHandler;
    /// A URL text, none when there is none.
    using UrlHandler = std::function<void(const std::optional<std::string>& url)>;
    using FileHandler =
        std::function<void(const std::optional<std::filesystem::path>& file, const std::optional<plat::Error>& error)>;

    /// The application's one downloader on the application's centre.
    static const std::shared_ptr<Downloader>& shared();
    /// A downloader on `centre` (which must outlive it), registered with it
    /// and observing the server-list and tracker-error notifications.
    static std::shared_ptr<Downloader> create(ZQDownloadCenter& centre);

    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    /// False when refused (neither hash nor path, or no extension, or no
    /// hash for a path that cannot be read); the handler is then never called.
    bool startPlayTaskWithHash(const PlayTaskRequest& request, StreamHandler completeHandler);
    bool startPlayTaskWithHash(const PlayTaskRequest& request, CompleteHandler completeHandler) override;
    void stopPreviousPlayingTask() override;

    /// `fileSize` is not used: every new task asks the tracker.
    void startDownloadTaskWithHash(const std::string& hash, const std::string& fileName, const std::string& extName,
                                   std::vector<std::string> downUrls, std::uint64_t fileSize, std::uint64_t qualityType,
                                   std::shared_ptr<const ZQAuth> auth, const std::string& audio_id,
                                   const std::string& album_audio_id);
    bool pauseDownloadTaskWithHash(const std::string& hash, bool needStartNewTask);
    bool deleteDownloadTaskWithHash(const std::string& hash, bool needStartNewTask);

    /// The handler runs once: at once with the cached file's URL, or with
    /// none for a hash that names no file; else when the download answers.
    void startPlayMVTaskWithHash(const std::string& hash, const std::string& fileName, bool speedUp,
                                 UrlHandler completeHandler);
    /// Stops the previous playing task; the handler runs once, at once, with
    /// the local proxy's address of the user's own video `file`, or with none
    /// for a file that cannot be read.
    void startPlayMVTaskWithLocalFile(const std::filesystem::path& file, UrlHandler completeHandler);
    /// A GET of `url` into `folder / fileName` with a 10 s time-out, replacing
    /// a file of that name; an error and nothing removed for a name that is
    /// no plain file name. The handler runs once, on another thread.
    void downloadOverHTTP(const std::string& url, const std::filesystem::path& folder, const std::string& fileName,
                          FileHandler completeHandler) const;

    void setAckList(const std::string& text);
    void notifyPlayTrackerError(const plat::Notification& notification);

    void updateProgressDownloadKey(const std::string& key,
                                   const std::shared_ptr<const ZQDownloadingInfo>& downloadInfo) override;
    void updateDownloadKey(const std::string& key, const plat::Value& info) override;

    /// The list task of `hash`, none when there is none.
    std::shared_ptr<ZQDownloadTask> downloadTask(const std::string& hash);
    std::shared_ptr<ZQDownloadTask> playingTask();

private:
    explicit Downloader(ZQDownloadCenter& centre);

    std::size_t p_getDownloadingCount() const;
    std::shared_ptr<ZQDownloadTask> p_getDownloadTaskWithHash(const std::string& hash) const;
    std::shared_ptr<ZQDownloadTask> p_getDownloadTaskWithFileKey(const std::string& key) const;
    void p_addDownloadTask(const std::shared_ptr<ZQDownloadTask>& task);
    void p_deleteDownloadTask(const std::shared_ptr<ZQDownloadTask>& task);
    void p_setDownloadTask(const std::shared_ptr<ZQDownloadTask>& task, ZQDownloadStatus status, bool needStartNewTask);
    std::shared_ptr<ZQDownloadTask> p_getNextWaitingTask() const;
    bool p_isDownloadTaskPlaying(const ZQDownloadTask& task) const;
    void p_handleCompletedTaskWithTask(const std::shared_ptr<ZQDownloadTask>& task);
    void p_resetPlayingTaskSavePath();
    void p_startDownloadTask(const std::shared_ptr<ZQDownloadTask>& task);
    void p_startPlayingTask(const std::shared_ptr<ZQDownloadTask>& task, StreamHandler streamIfNeedHandler);
    void p_notifyDownloadStarted(const std::shared_ptr<ZQDownloadTask>& task) const;
    void p_notifyDownloadSucceeded(const std::shared_ptr<ZQDownloadTask>& task);
    void p_notifyDownloadFailed(const std::shared_ptr<ZQDownloadTask>& task, const plat::Value& info);
    /// The existing-final-file report: both sizes are read and logged when
    /// unreadable; the user's file is never replaced.
    void p_checkExistingFile(const ZQDownloadTask& task) const;
    /// The list task with the report's key, the playing task when its key
    /// equals it, and the state report handled under the lock.
    void p_handleState(const std::string& key, const plat::Value& info);

    ZQDownloadCenter& centre_;
    mutable std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<ZQDownloadTask>> downloadTaskList;  // guarded by mutex_
    std::shared_ptr<ZQDownloadTask> playingTask_;                   // guarded by mutex_
    plat::Subscription ackListObserver_;
    plat::Subscription trackerErrorObserver_;
};
