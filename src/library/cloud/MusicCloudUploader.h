#pragma once

#include "library/cloud/MusicCloudUploadTask.h"
#include "library/cloud/MusicCloudUploaderNotifier.h"
#include "platform/value/Value.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

/// Keeps one upload task per file path and lets at most three of them
/// upload at once; the others wait, or stay suspended until resumed.
///
/// Threads: any. The table is guarded by one lock, held for each whole
/// decision; tasks are only started under it, never waited for.
class MusicCloudUploader : public std::enable_shared_from_this<MusicCloudUploader> {
public:
    static constexpr std::size_t kMaxUploading = 3;

    /// Tells the page through the shared notifier.
    static const std::shared_ptr<MusicCloudUploader>& shared();

    explicit MusicCloudUploader(std::shared_ptr<MusicCloudUploaderNotifier> notifier);

    /// `path` is the path, or a dictionary whose "path" is the path. A known
    /// task keeps its own user id and token.
    void resumeUploadMusicFilePath(const plat::Value& path, const std::string& userID, const std::string& token);
    void suspendUploadMusicFile(const std::string& path);
    /// Removes the task under `remove`, files `task`, then starts `task` or
    /// a waiting one while fewer than three upload.
    void tryUpload(const std::shared_ptr<MusicCloudUploadTask>& task, const std::optional<std::string>& remove);

    /// Tasks waiting, uploading or suspended.
    std::size_t taskCount() const;

private:
    void _innerTryUpload(const std::shared_ptr<MusicCloudUploadTask>& task, const std::optional<std::string>& remove);
    std::shared_ptr<MusicCloudUploadTask> makeTask(const std::string& path, const std::string& userID,
                                                   const std::string& token);

    const std::shared_ptr<MusicCloudUploaderNotifier> notifier_;
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<MusicCloudUploadTask>> uploadArray_;
};
