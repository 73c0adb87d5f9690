#pragma once

#include "library/cloud/MusicCloudUploadTask.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/value/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

/// Turns an upload's progress, completion and failure into "ZQUploadInfo"
/// records for the page: the song information of the task's file with the
/// event's keys added.
///
/// Threads: any. Each record is built and published on the notifier's own
/// queue, one at a time in the order of the calls, so the page hears a
/// task's events in the order they happened.
class MusicCloudUploaderNotifier {
public:
    /// Hands one record on.
    using Publisher = std::function<void(const plat::Value& record)>;

    static constexpr const char* kUploadInfoKey = "ZQUploadInfo";

    /// Publishes to `AppNotifyCenter` on the main queue.
    static const std::shared_ptr<MusicCloudUploaderNotifier>& shared();

    explicit MusicCloudUploaderNotifier(Publisher publisher);

    void needToNotify(const std::shared_ptr<MusicCloudUploadTask>& task, const MusicCloudUploadProgress& progress);
    /// Also keeps the file's cloud bookmark under its hash.
    void needToNotifyCompleted(const std::shared_ptr<MusicCloudUploadTask>& task);
    /// Publishes nothing without an error object.
    void needToNotify(const std::shared_ptr<MusicCloudUploadTask>& task, const std::optional<plat::Error>& error,
                      const std::string& message);

    /// Returns once every record asked for so far is published and its
    /// bookmark kept. Not on the notifier's own queue.
    void sync() const {
        queue_->sync([] {});
    }

private:
    const std::shared_ptr<plat::DispatchQueue> queue_;
    const Publisher publisher_;
};
