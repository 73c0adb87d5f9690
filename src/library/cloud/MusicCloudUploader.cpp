/*
 * Keeps a table of upload tasks by file path and lets a limited number of them run at once. Every
 * change ends in _innerTryUpload, which updates the table, counts the running tasks and starts one
 * more if a slot is free. A task that succeeds or fails reports to the notifier and then queues
 * its own removal, which hands its slot to a waiting task. The table is guarded by lock_, which
 * callers of _innerTryUpload must already hold.
 */
#include "library/cloud/MusicCloudUploader.h"

#include "foundation/dispatch/ZQDispatch.h"

#include <algorithm>

const std::shared_ptr<MusicCloudUploader>& MusicCloudUploader::shared() {
    // The uploader has to be owned by a shared pointer, or weak_from_this would give its tasks and
    // queued blocks an empty one.
    static const auto uploader = std::make_shared<MusicCloudUploader>(MusicCloudUploaderNotifier::shared());
    return uploader;
}

MusicCloudUploader::MusicCloudUploader(std::shared_ptr<MusicCloudUploaderNotifier> notifier)
    : notifier_(std::move(notifier)) {}

void MusicCloudUploader::resumeUploadMusicFilePath(const plat::Value& path, const std::string& userID,
                                                   const std::string& token) {
    // Accepts the path itself or a dictionary that holds it under "path".
    const plat::Value& filePath = path.isDictionary() ? path["path"] : path;
    std::lock_guard lock(lock_);
    if (filePath.isString()) {
        if (const auto known = uploadArray_.find(filePath.stringRef()); known != uploadArray_.end()) {
            const auto& task = known->second;
            if (task->status() == MusicCloudUploadTask::kUploading) return;
            // Set before the attempt: if no slot is free, the suspended task stays in the table as
            // waiting and is picked up later. It keeps the user and token it was made with.
            task->setStatus(MusicCloudUploadTask::kWaiting);
            _innerTryUpload(task, std::nullopt);
            return;
        }
    }
    if (!filePath.isString() || filePath.stringRef().empty()) {
        // Without a usable path nothing is added, but a waiting task may still get a free slot.
        _innerTryUpload(nullptr, std::nullopt);
        return;
    }
    _innerTryUpload(makeTask(filePath.stringRef(), userID, token), std::nullopt);
}

std::shared_ptr<MusicCloudUploadTask> MusicCloudUploader::makeTask(const std::string& path, const std::string& userID,
                                                                   const std::string& token) {
    // The uploader owns the table and the table owns the tasks, so a strong pointer in their
    // callbacks would form a cycle.
    const std::weak_ptr<MusicCloudUploader> weakSelf = weak_from_this();
    const auto notifier = notifier_;
    // The table changes on the upload queue, never in the task's own step,
    // and only after the task's last record is queued: whoever sees the
    // table empty and drains the notifier has every record.
    const auto leaveTable = [weakSelf](const std::string& filePath) {
        ZQDispatch::getUploadQueue()->async([weakSelf, filePath] {
            if (const auto self = weakSelf.lock()) self->tryUpload(nullptr, filePath);
        });
    };
    return std::make_shared<MusicCloudUploadTask>(
        path, userID, token,
        [notifier](const std::shared_ptr<MusicCloudUploadTask>& task, const MusicCloudUploadProgress& progress) {
            notifier->needToNotify(task, progress);
        },
        [notifier, leaveTable](const std::shared_ptr<MusicCloudUploadTask>& task) {
            notifier->needToNotifyCompleted(task);
            leaveTable(task->filePath());
        },
        [notifier, leaveTable](const std::shared_ptr<MusicCloudUploadTask>& task,
                               const std::optional<plat::Error>& error, const std::string& message) {
            notifier->needToNotify(task, error, message);
            leaveTable(task->filePath());
        });
}

void MusicCloudUploader::suspendUploadMusicFile(const std::string& path) {
    ZQDispatch::getUploadQueue()->async([weakSelf = weak_from_this(), path] {
        const auto self = weakSelf.lock();
        if (!self) return;
        std::lock_guard lock(self->lock_);
        const auto known = self->uploadArray_.find(path);
        if (known == self->uploadArray_.end()) return;
        known->second->suspend();
        // The suspended task no longer counts as uploading, so its slot can go to a waiting one.
        // It stays in the table for a later resume.
        self->_innerTryUpload(nullptr, std::nullopt);
    });
}

void MusicCloudUploader::tryUpload(const std::shared_ptr<MusicCloudUploadTask>& task,
                                   const std::optional<std::string>& remove) {
    std::lock_guard lock(lock_);
    _innerTryUpload(task, remove);
}

void MusicCloudUploader::_innerTryUpload(const std::shared_ptr<MusicCloudUploadTask>& task,
                                         const std::optional<std::string>& remove) {
    // Removal comes before the count, so the slot of a finished task is free in the same call.
    if (remove) uploadArray_.erase(*remove);
    if (task) uploadArray_.insert_or_assign(task->filePath(), task);
    const auto uploading = std::count_if(uploadArray_.begin(), uploadArray_.end(), [](const auto& entry) {
        return entry.second->status() == MusicCloudUploadTask::kUploading;
    });
    // A task added at the limit stays in the table as waiting until a later call finds a free
    // slot.
    if (static_cast<std::size_t>(uploading) >= kMaxUploading) return;
    std::shared_ptr<MusicCloudUploadTask> next = task;
    // Without a task of the caller's, the first waiting one in the table's order is taken.
    if (!next) {
        const auto waiting = std::find_if(uploadArray_.begin(), uploadArray_.end(), [](const auto& entry) {
            return entry.second->status() == MusicCloudUploadTask::kWaiting;
        });
        if (waiting == uploadArray_.end()) return;
        next = waiting->second;
    }
    // The start call sets the uploading status before it returns, still under lock_, so the next
    // count includes this task and the limit holds.
    next->start();
}

std::size_t MusicCloudUploader::taskCount() const {
    std::lock_guard lock(lock_);
    // Suspended and waiting tasks count too; a task leaves the table only after it succeeded or
    // failed.
    return uploadArray_.size();
}
