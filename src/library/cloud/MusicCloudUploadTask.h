#pragma once

#include "library/cloud/ZQMusicCloudUploadEntities.h"
#include "platform/value/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// How far a file's upload has gone: the file's size and the bytes the
/// service holds.
struct MusicCloudUploadProgress {
    std::int64_t totalUnitCount = 0;
    std::int64_t completedUnitCount = 0;
};

/// Uploads one file in a multipart session: authorisation, an opened (or
/// resumed) session, parts of 512 KiB, and the word that the last part is in.
///
/// Threads: `resume` runs on the upload queue and blocks its worker while it
/// waits for the authorisation, init and part-query replies; later steps
/// continue on the part replies' callback queues. One chain of steps runs
/// at a time: `start` begins a chain only when none is running, and a reply
/// of an older chain ends that chain. The uploader calls `start`, `suspend`
/// and the status accessors under its table lock; the task never takes that
/// lock. Every other member is guarded by the task's own mutex.
class MusicCloudUploadTask : public std::enable_shared_from_this<MusicCloudUploadTask> {
public:
    enum Status : std::uint64_t { kWaiting = 0, kUploading = 1, kSuspended = 2, kSucceeded = 3, kFailed = 4 };

    static constexpr std::size_t kPartSize = 524288;
    /// Service codes of a refused part: the session is gone (open a new
    /// one), or the service lost count (ask it how far it got).
    static constexpr std::int64_t kSessionLostCode = 10000;
    static constexpr std::int64_t kPartCountLostCode = 10001;
    /// Recoveries in a row without a part taken before the task gives up.
    static constexpr int kMaxRecoveries = 3;

    using ProgressBlock =
        std::function<void(const std::shared_ptr<MusicCloudUploadTask>&, const MusicCloudUploadProgress&)>;
    using SucceedBlock = std::function<void(const std::shared_ptr<MusicCloudUploadTask>&)>;
    using FailureBlock = std::function<void(const std::shared_ptr<MusicCloudUploadTask>&,
                                            const std::optional<plat::Error>& error, const std::string& message)>;

    MusicCloudUploadTask(std::string filePath, std::string userID, std::string token, ProgressBlock progress,
                         SucceedBlock success, FailureBlock failure);

    const std::string& filePath() const { return filePath_; }
    std::filesystem::path getFileURL() const { return filePath_; }
    /// The path's extension without the dot, "" without one.
    std::string getExtName() const;
    /// The name under which the service knows the file: its hash.
    std::string getFileName() const;
    std::string hashString() const;
    std::int64_t currentSpeed() const;
    Status status() const;
    void setStatus(Status status);

    /// Status 1; begins a chain with `resume` on the upload queue unless one
    /// is running, which then goes on.
    void start();
    /// Status 2: the part in flight finishes and reports; no next part.
    void suspend();
    /// One upload attempt from the current state. Upload queue.
    void resume();

private:
    struct Reply;

    /// The line every step logs as it begins.
    void log() const;
    void generateHashIfNeed();
    void getRemoteAuthorization();
    void uploadFileInitIfNeedReadRecord(bool readRecord);
    void queryLastUpload();
    void resumeUpload(std::uint64_t run);
    void sendPart(std::uint64_t run, std::int64_t partnumber, std::uint64_t offset, std::int64_t total,
                  std::vector<std::uint8_t> bytes);
    void partReplied(std::uint64_t run, std::int64_t partnumber, std::uint64_t offset, std::int64_t total,
                     std::size_t length, const std::optional<ZQMusicCloudUploadProgressEntity>& progress,
                     const std::optional<plat::Error>& error);
    void tellRemoteUploadCompleted(std::uint64_t run);
    void uploadSucceed();
    void uploadFailure(const std::optional<plat::Error>& error, const std::string& message);
    /// Ends the chain when `run` is not the current one or the task is
    /// suspended; true when the chain goes on.
    bool chainGoesOn(std::uint64_t run);

    const std::string filePath_;
    const std::string userID_;
    const std::string token_;
    const ProgressBlock blockOfProgress_;
    const SucceedBlock blockOfSucceed_;
    const FailureBlock blockOfFailure_;

    mutable std::mutex mutex_;
    std::string hashString_;
    std::optional<ZQMusicCloudUploadInitEntity> currentEntity_;
    std::optional<ZQMusicCloudUploadProgressEntity> progressEntity_;
    std::optional<plat::Error> error_;
    std::optional<std::string> authorization_;
    std::optional<std::chrono::steady_clock::time_point> lastUploadDate_;
    std::int64_t currentSpeed_ = 0;
    Status status_ = kWaiting;
    // Raised by every chain that begins; a step of an older chain stops.
    std::uint64_t run_ = 0;
    bool chainRunning_ = false;
    int recoveries_ = 0;
};
