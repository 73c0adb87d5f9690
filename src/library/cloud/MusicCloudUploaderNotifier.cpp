/*
 * Turns each upload event into one record and hands it to a publisher callback. The three
 * notifying methods only queue a block on the notifier's serial queue. That block starts from the
 * song information of the task's file, sets the event's keys over it and publishes the result. The
 * "status" key tells the events apart: 1 for progress, 2 for completion, 0 for failure. With the
 * shared instance, publishing means a further hop to the main queue, where the hub is updated.
 */
#include "library/cloud/MusicCloudUploaderNotifier.h"

#include "foundation/LogHelper.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "library/bookmark/Bookmark.h"
#include "library/files/OpenFileWithPlimoManager.h"

#include <cinttypes>

namespace {

constexpr const char* kNotifierTag = "MusicCloudUploaderNotifierTag";

// A missing description becomes empty quotes: domain "D" with code -1 gives `Error Domain=D
// Code=-1 ""`.
std::string errorDescription(const plat::Error& error) {
    return "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code()) + " \"" +
           error.localizedDescription().value_or("") + "\"";
}

// The looked-up dictionary is rewrapped as a mutable one because the callers go on to set their
// event's keys on it.
plat::Value songInformation(const MusicCloudUploadTask& task) {
    plat::Value record = OpenFileWithPlimoManager::getSongInfoWithFilePath(task.getFileURL());
    return plat::Value::mutableDictionary(std::move(record).dictionary());
}

}  // namespace

const std::shared_ptr<MusicCloudUploaderNotifier>& MusicCloudUploaderNotifier::shared() {
    static const auto notifier = std::make_shared<MusicCloudUploaderNotifier>([](const plat::Value& record) {
        // The record is captured by value, since the main queue may run this after the block that
        // built it has ended.
        plat::DispatchQueue::main()->async([record] {
            AppNotifyCenter::shared().updateValue(record, kUploadInfoKey, HubValueKind::DownloadRecord, true);
        });
    });
    return notifier;
}

MusicCloudUploaderNotifier::MusicCloudUploaderNotifier(Publisher publisher)
    : queue_(plat::DispatchQueue::serial("MusicCloudUploaderNotifier")), publisher_(std::move(publisher)) {}

void MusicCloudUploaderNotifier::needToNotify(const std::shared_ptr<MusicCloudUploadTask>& task,
                                              const MusicCloudUploadProgress& progress) {
    // The block copies the publisher instead of capturing `this`, so a queued block does not reach
    // back into the notifier; the shared pointer keeps the task alive until the block has run.
    queue_->async([task, progress, publish = publisher_] {
        // The speed is read when the block runs, while the counts were fixed at the call, so the
        // two can come from slightly different moments.
        const std::int64_t speed = task->currentSpeed();
        PLIMO_LOG_DEBUG(kNotifierTag, "needToNotify %s progress:%" PRId64 "/%" PRId64 ", %" PRId64 " KB/S",
                        task->filePath().c_str(), progress.completedUnitCount, progress.totalUnitCount, speed / 1024);
        plat::Value record = songInformation(*task);
        record.set("status", 1);
        record.set("speed", speed);
        // An empty file has no share to show.
        const float share = progress.totalUnitCount > 0 ? static_cast<float>(progress.completedUnitCount) /
                                                              static_cast<float>(progress.totalUnitCount)
                                                        : 0.0F;
        // With 3 of 12 units done the share is 0.25.
        record.set("progress", share);
        publish(record);
    });
}

void MusicCloudUploaderNotifier::needToNotifyCompleted(const std::shared_ptr<MusicCloudUploadTask>& task) {
    queue_->async([task, publish = publisher_] {
        PLIMO_LOG_DEBUG(kNotifierTag, "needToNotify:%s,%s", task->filePath().c_str(), "completed");
        plat::Value record = songInformation(*task);
        record.set("status", 2);
        record.set("progress", 1);
        publish(record);
        // Keeping the bookmark in the same block as the publishing is what lets `sync()` cover
        // both.
        Bookmark::shared()->setCloudURL(task->getFileURL(), task->hashString());
    });
}

void MusicCloudUploaderNotifier::needToNotify(const std::shared_ptr<MusicCloudUploadTask>& task,
                                              const std::optional<plat::Error>& error, const std::string& message) {
    queue_->async([task, error, message, publish = publisher_] {
        PLIMO_LOG_ERROR(kNotifierTag, "needToNotify:%s,error:%s", task->filePath().c_str(),
                        error ? errorDescription(*error).c_str() : "(null)");
        // The log line above is written even without an error; only the record is skipped.
        if (!error) return;
        plat::Value record = songInformation(*task);
        record.set("status", 0);
        record.set("error", errorDescription(*error));
        record.set("error_code", error->code());
        // The caller's message wins; an empty one falls back to the error's own description, then
        // to empty text.
        record.set("error_msg", message.empty() ? error->localizedDescription().value_or("") : message);
        const plat::Value& hash = record["hash"];
        // A hash already in the song information is kept; the task's own fills in when that one is
        // missing, not text, or empty.
        if (!hash.isString() || hash.stringRef().empty()) record.set("hash", task->hashString());
        publish(record);
    });
}
