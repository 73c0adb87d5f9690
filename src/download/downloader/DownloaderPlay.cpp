/*
 * Starts and stops the one playing task and answers play requests for songs, music videos and the
 * user's own videos. A request is first matched against files on disk; when none is readable, a
 * new task is built and p_startPlayingTask stores it in playingTask_ and hands it to the centre
 * together with the caller's handler. Answers from local files are prepared under mutex_ but
 * delivered after it is released. The playing task and a listed download of the same hash share
 * one file key, so starting the first suspends the second and stopPreviousPlayingTask resumes it.
 */
#include "download/downloader/Downloader.h"

#include "download/downloader/DownloaderLog.h"
#include "download/stream/PlayerStreamAdapter.h"
#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/folders/SongFilePaths.h"

#include <unistd.h>

#include <system_error>

namespace {

// No path, a directory or a file without read permission all give false. The error_code overload
// turns a file system failure into false too, where the other overload would throw.
bool isReadableFile(const std::optional<std::filesystem::path>& path) {
    std::error_code ignored;
    return path && std::filesystem::is_regular_file(*path, ignored) && ::access(path->c_str(), R_OK) == 0;
}

}  // namespace

// Wraps the player's handler so that it receives an adapter around the centre's stream. The
// adapter's own reference is released once the handler returns. An empty handler stays an empty
// StreamHandler, which the other overload tests for before calling.
bool Downloader::startPlayTaskWithHash(const PlayTaskRequest& request, CompleteHandler completeHandler) {
    StreamHandler handler;
    if (completeHandler) {
        handler = [completeHandler = std::move(completeHandler)](const StreamHandle& stream) {
            // The player takes a reference of its own when it keeps it.
            PlimoPlayer::NetStreamObject* const adapted = plimo::download::PlayerStreamAdapter::Create(stream.get());
            completeHandler(adapted);
            if (adapted) adapted->Release();
        };
    }
    return startPlayTaskWithHash(request, std::move(handler));
}

// Looks for a readable local file first and starts a download only when there is none. With a
// local file neither playingTask_ nor the list is touched, and the handler runs before this method
// returns; otherwise the handler is moved to the centre with the new task.
bool Downloader::startPlayTaskWithHash(const PlayTaskRequest& request, StreamHandler completeHandler) {
    std::optional<std::filesystem::path> localFile;
    {
        const std::lock_guard lock(mutex_);
        // Either a hash or a path is enough to go on, but the extension is always required,
        // because the download and cache paths below are built from it.
        if ((request.songHash.empty() && request.filePath.empty()) || request.extName.empty()) {
            PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "startPlayTaskWithHash unvalid para!");
            return false;
        }
        const std::filesystem::path songs = DirectoryManager::cacheSongsDirectory();
        const auto cachePath = getCachePathWithSaveName(songs, request.songHash, request.extName, request.qualityType);
        // The order is the preference: the path the request names, then the user's downloaded
        // file, then the cached file. The first readable one wins, so a request path that has gone
        // missing falls through to the other two.
        const std::optional<std::filesystem::path> candidates[] = {
            request.filePath.empty() ? std::nullopt : std::optional<std::filesystem::path>(request.filePath),
            generateDownloadPathWithSaveName(DirectoryManager::musicDirectory(), request.fileName, request.extName,
                                             request.qualityType),
            cachePath,
        };
        for (const auto& candidate : candidates)
            if (isReadableFile(candidate)) {
                localFile = candidate;
                break;
            }
        if (!localFile) {
            const auto filePath = getTempPathWithSongHash(songs, request.songHash);
            // Without a hash the tracker could not be asked and the handler would never run.
            if (!filePath || !cachePath) {
                PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "startPlayTaskWithHash unvalid para!");
                return false;
            }
            // File id and size start at 0, and a size of 0 reads as unknown. Class 1 marks a song,
            // which the report handling tells apart from a music video.
            auto task = std::make_shared<ZQDownloadTask>(0, 0, request.downUrls, request.songHash, request.extName,
                                                         request.fileName, request.qualityType, 1,
                                                         std::make_shared<const ZQAuth>(request.auth));
            task->setPriority(1);
            task->setIsP2pPriority(true);
            task->setIsPlaying(true);
            // The working path is derived from the hash alone, the save path also from extension
            // and quality. Two qualities requested under one hash would therefore work on the same
            // file but finish in different ones.
            task->setFilePath(filePath->string());
            task->setSavePath(cachePath->string());
            task->setAudio_id(request.audio_id);
            task->setAlbum_audio_id(request.album_audio_id);
            p_startPlayingTask(task, std::move(completeHandler));
            return true;
        }
    }
    // Outside the lock: the player's handler takes the current-song record's.
    if (completeHandler) completeHandler(centre_.makeLocalStream(localFile->string()));
    return true;
}

// Makes `task` the playing task and starts it. An earlier playing task is not stopped here; the
// music video path calls stopPreviousPlayingTask first. The pointer is set before the centre
// starts, so a report that arrives early already finds its task by key.
void Downloader::p_startPlayingTask(const std::shared_ptr<ZQDownloadTask>& task, StreamHandler streamIfNeedHandler) {
    const std::lock_guard lock(mutex_);
    playingTask_ = task;
    const auto listed = p_getDownloadTaskWithHash(task->fileHash());
    // A running user download of this hash has the same file key, so it is stopped before the
    // playing task starts. The playing task takes over its save path, so the finished file lands
    // where the user's download was to go. The listed task has to keep status Downloading, since
    // stopPreviousPlayingTask resumes it by that status.
    if (listed && listed->downloadStatus() == ZQDownloadStatus::Downloading) {
        centre_.stopDownload(listed);
        task->setSavePath(listed->savePath());
    }
    centre_.startDownload(task, task->isP2pPriority(), std::move(streamIfNeedHandler));
}

// Stops the playing task, then restarts the user download it had displaced, in that order because
// both run under one file key. The restart passes no stream handler. The pointer is cleared last,
// as its hash is needed for the lookup; with no playing task nothing happens.
void Downloader::stopPreviousPlayingTask() {
    const std::lock_guard lock(mutex_);
    if (!playingTask_) return;
    centre_.stopDownload(playingTask_);
    const auto listed = p_getDownloadTaskWithHash(playingTask_->fileHash());
    if (listed && listed->downloadStatus() == ZQDownloadStatus::Downloading)
        centre_.startDownload(listed, listed->isP2pPriority());
    playingTask_.reset();
}

// Plays a music video from the cache or by download. The previous playing task is stopped in every
// case, even when the hash then proves unusable and the answer is none.
void Downloader::startPlayMVTaskWithHash(const std::string& hash, const std::string& fileName, bool speedUp,
                                         UrlHandler completeHandler) {
    constexpr const char* kVideoExtension = "mp4";
    // The answer when nothing is to be downloaded: the cached file, or none
    // for a hash that names no file.
    std::optional<std::string> answer;
    {
        const std::lock_guard lock(mutex_);
        // The nested call takes mutex_ a second time, which works only because the mutex is
        // recursive.
        if (playingTask_) stopPreviousPlayingTask();
        const std::filesystem::path songs = DirectoryManager::cacheSongsDirectory();
        const auto cachePath = getCachePathWithSaveName(songs, hash, kVideoExtension, 0);
        const auto filePath = getTempPathWithSongHash(songs, hash);
        if (!cachePath || !filePath) {
            PLIMO_LOG_ERROR(kDownloaderLogModule, "%s", "startPlayMVTaskWithHash unvalid para!");
        } else if (isReadableFile(cachePath)) {
            answer = "file://" + cachePath->string();
        } else {
            // A music video has quality 0, no addresses and an empty rights record; its class id
            // is what sends its reports down the video branch in p_handleState.
            auto task = std::make_shared<ZQDownloadTask>(0, 0, std::vector<std::string>{}, hash, kVideoExtension,
                                                         fileName, 0, ZQDownLoadKey::kMusicVideoClass,
                                                         std::make_shared<const ZQAuth>("", std::nullopt, false, 0));
            task->setPriority(1);
            task->setIsP2pPriority(true);
            task->setIsPlaying(true);
            task->setFilePath(filePath->string());
            task->setSavePath(cachePath->string());
            task->setNeedSpeedUp(speedUp);
            // The stream itself is ignored: its arrival is the signal to ask the centre for the
            // video's URL. The hash is captured by copy because the caller's string may be gone by
            // then, while the centre is captured by reference and must still exist.
            p_startPlayingTask(
                task, [&centre = centre_, hash, completeHandler = std::move(completeHandler)](const StreamHandle&) {
                    const auto url = centre.getMVURLWithFileHash(hash, kVideoExtension);
                    if (completeHandler) completeHandler(url);
                });
            // The handler has been moved into the task's callback, so control must not reach the
            // call at the end.
            return;
        }
    }
    if (completeHandler) completeHandler(answer);
}

// No task is created for a local video, so playingTask_ stays empty afterwards and no download
// reports follow. An unreadable file still ends the previous playback and is answered with none.
void Downloader::startPlayMVTaskWithLocalFile(const std::filesystem::path& file, UrlHandler completeHandler) {
    std::optional<std::string> answer;
    {
        const std::lock_guard lock(mutex_);
        if (playingTask_) stopPreviousPlayingTask();
        // The file's own extension ends its address already.
        if (isReadableFile(file)) answer = centre_.getMVURLWithLocalFile(file.string(), "");
    }
    if (completeHandler) completeHandler(answer);
}
