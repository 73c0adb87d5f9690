/*
 * Uploads one file in numbered parts, as a chain of steps that start queues and that success,
 * failure or a suspension ends. The resume step hashes the file, then finds or opens a session,
 * blocking on each reply. From there resumeUpload, sendPart and partReplied call one another in a
 * ring, one part per turn, until no bytes are left and the service is told. The steps pass
 * session, progress and error through fields guarded by mutex_, which is not recursive, so a step
 * releases it before calling another step, a callback or hashString. A run number carried by the
 * later steps lets a stale reply be dropped.
 */
#include "library/cloud/MusicCloudUploadTask.h"

#include "foundation/BaseError.h"
#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "library/cloud/UploadModelBLL.h"
#include "library/cloud/ZQMusicCloudUploadBLL.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "player/playback/PlayingInfo.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace {

constexpr const char* kTaskTag = "MusicCloudUploadTaskTag";
constexpr const char* kTaskModule = "MusicCloudUploadTask";
// This text is only logged; the four below reach the failure callback as its message.
constexpr const char* kAlreadyUploaded = "已上传，这里直接完成，返回这个要上传的路径";
constexpr const char* kAuthorizationFailed = "授权上传时出错";
constexpr const char* kInitFailed = "初始化上传时出错";
constexpr const char* kFileMissing = "找不到本地文件";
constexpr const char* kCompleteFailed = "上传完成，但告知服务完成时出错";
constexpr std::int64_t kFileMissingCode = 30015;

// The queue that delivered the last part-query reply: the requester's shared
// session queue. A step that waits on it would never see its reply.
std::mutex gQueryQueueMutex;
std::weak_ptr<plat::DispatchQueue> gQueryReplyQueue;

template <class Result>
struct Awaited {
    std::optional<Result> result;
    std::optional<plat::Error> error;
};

// Sends through `send` and blocks until its completion ran. Every request
// has its own time-out and the requester always answers, so the wait needs
// no deadline of its own.
template <class Result, class Send>
Awaited<Result> awaitReply(Send send, bool isQuery = false) {
#ifndef NDEBUG
    {
        // Debug builds only. partReplied also waits through here, on the queue that delivered its
        // reply, so the check is not just for the upload queue. Before the first query the weak
        // pointer is empty and the check passes.
        std::lock_guard lock(gQueryQueueMutex);
        const auto queryQueue = gQueryReplyQueue.lock();
        assert(!queryQueue || queryQueue != plat::DispatchQueue::current());
    }
#endif
    // Shared by the waiter and the completion. Were it on the waiter's stack, the waiter could
    // wake and destroy the semaphore while signal is still running in it.
    struct State {
        plat::DispatchSemaphore done;
        Awaited<Result> reply;
    };
    const auto state = std::make_shared<State>();
    send([state, isQuery](const std::optional<Result>& result, const std::optional<plat::Error>& error) {
        if (isQuery) {
            std::lock_guard lock(gQueryQueueMutex);
            gQueryReplyQueue = plat::DispatchQueue::current();
        }
        // The reply has to be stored before the signal, because the waiter reads it without a lock
        // as soon as it wakes.
        state->reply = {result, error};
        state->done.signal();
    });
    state->done.wait();
    return state->reply;
}

// True only for a key that is present, holds a string and is not empty. A saved record that fails
// this for one of its fields is treated as no record.
bool usable(const plat::Dictionary& record, std::string_view key) {
    const plat::Value* value = record.find(key);
    return value && value->isString() && !value->stringRef().empty();
}

std::string partFailureMessage(std::int64_t partnumber, std::uint64_t offset, std::int64_t code) {
    // The fixed text in UTF-8 and three 64-bit numbers of at most 20 characters each stay well
    // below 256 bytes, so nothing is cut off.
    char text[256];
    std::snprintf(text, sizeof text, "分块上传失败，失败块:%" PRId64 ", 已上传长度:%" PRIu64 ", 错误码：%" PRId64,
                  partnumber, offset, code);
    return text;
}

}  // namespace

MusicCloudUploadTask::MusicCloudUploadTask(std::string filePath, std::string userID, std::string token,
                                           ProgressBlock progress, SucceedBlock success, FailureBlock failure)
    : filePath_(std::move(filePath)),
      userID_(std::move(userID)),
      token_(std::move(token)),
      blockOfProgress_(std::move(progress)),
      blockOfSucceed_(std::move(success)),
      blockOfFailure_(std::move(failure)) {}

std::string MusicCloudUploadTask::getExtName() const {
    const std::string extension = std::filesystem::path(filePath_).extension().string();
    // "a/song.mp3" gives "mp3". A name such as ".mp3" has no extension by the rules of
    // std::filesystem and gives "".
    return extension.empty() ? extension : extension.substr(1);
}

// Empty until generateHashIfNeed has stored a hash.
std::string MusicCloudUploadTask::getFileName() const { return hashString(); }

std::string MusicCloudUploadTask::hashString() const {
    std::lock_guard lock(mutex_);
    return hashString_;
}

std::int64_t MusicCloudUploadTask::currentSpeed() const {
    std::lock_guard lock(mutex_);
    return currentSpeed_;
}

MusicCloudUploadTask::Status MusicCloudUploadTask::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// Changes the status alone. Whether a chain is running is kept apart in chainRunning_, so a chain
// with a part in flight still counts as running after a suspension.
void MusicCloudUploadTask::setStatus(Status status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void MusicCloudUploadTask::start() {
    std::uint64_t run = 0;
    {
        std::lock_guard lock(mutex_);
        status_ = kUploading;
        // A task suspended and started again while its part is in flight comes here: the status is
        // back to uploading before the reply is looked at, so the old chain carries on and no
        // second one sends the same parts.
        if (chainRunning_) return;
        chainRunning_ = true;
        run = ++run_;
    }
    // The uploader calls start under its table lock, so the blocking work must be queued and not
    // done here. The captured shared pointer keeps the task alive until then.
    ZQDispatch::getUploadQueue()->async([self = shared_from_this(), run] {
        if (self->chainGoesOn(run)) self->resume();
    });
}

void MusicCloudUploadTask::suspend() {
    log();
    // Nothing is cancelled. The chain notices the status at its next check, in chainGoesOn or at
    // the top of resumeUpload.
    setStatus(kSuspended);
}

void MusicCloudUploadTask::log() const {
    // Takes mutex_ through hashString, so log must be called without the mutex held.
    PLIMO_LOG_DEBUG(kTaskTag, "filePath:%s,hash:%s", filePath_.c_str(), hashString().c_str());
}

bool MusicCloudUploadTask::chainGoesOn(std::uint64_t run) {
    std::lock_guard lock(mutex_);
    // The older chain leaves chainRunning_ alone, since that flag now belongs to the newer one.
    if (run != run_) return false;
    if (status_ == kSuspended) {
        // Clearing the flag lets the next start begin a new chain; otherwise it would wait for one
        // that has ended.
        chainRunning_ = false;
        return false;
    }
    return true;
}

// Tries the cheapest way first: the session this object already holds, then the saved record or an
// init with the authorisation at hand, and only then a new authorisation followed by a second
// init.
void MusicCloudUploadTask::resume() {
    log();
    generateHashIfNeed();
    std::uint64_t run = 0;
    std::optional<ZQMusicCloudUploadInitEntity> entity;
    {
        std::lock_guard lock(mutex_);
        run = run_;
        entity = currentEntity_;
    }
    if (entity) {
        // A file name in the init reply means the service already has the file, so the task
        // succeeds without sending a part.
        if (!entity->fileName.value_or("").empty()) {
            PLIMO_LOG_DEBUG(kTaskModule, "%s", kAlreadyUploaded);
            uploadSucceed();
        } else {
            resumeUpload(run);
        }
        return;
    }
    uploadFileInitIfNeedReadRecord(true);
    {
        std::lock_guard lock(mutex_);
        entity = currentEntity_;
    }
    if (!entity) {
        getRemoteAuthorization();
        std::optional<plat::Error> error;
        bool authorized = false;
        {
            std::lock_guard lock(mutex_);
            error = error_;
            // Both are needed: no error and an authorisation. A reply with neither also fails, and
            // the callback then gets the message without an error.
            authorized = !error_ && authorization_;
        }
        if (!authorized) {
            uploadFailure(error, kAuthorizationFailed);
            return;
        }
        // The record was already tried above, so this call goes straight to an init with the new
        // authorisation.
        uploadFileInitIfNeedReadRecord(false);
        bool opened = false;
        {
            std::lock_guard lock(mutex_);
            error = error_;
            entity = currentEntity_;
            opened = !error_ && currentEntity_;
        }
        if (!opened) {
            uploadFailure(error, kInitFailed);
            return;
        }
    }
    if (!entity->fileName.value_or("").empty()) {
        PLIMO_LOG_DEBUG(kTaskModule, "%s", kAlreadyUploaded);
        uploadSucceed();
        return;
    }
    resumeUpload(run);
}

void MusicCloudUploadTask::generateHashIfNeed() {
    {
        std::lock_guard lock(mutex_);
        if (!hashString_.empty()) return;
    }
    // Worked out without the mutex, so callers asking for status or speed are not held up
    // meanwhile. A file that gives no hash stores "", and the next attempt tries again.
    std::string hash = PlayingInfo::getLocalHashWithPath(filePath_).value_or("");
    std::lock_guard lock(mutex_);
    hashString_ = std::move(hash);
}

void MusicCloudUploadTask::getRemoteAuthorization() {
    log();
    const std::string hash = hashString();
    const auto reply = awaitReply<std::string>([&](auto handler) {
        ZQMusicCloudUploadBLL().requestAuthorizationForUploadWithFilename(hash, userID_, token_, handler);
    });
    std::lock_guard lock(mutex_);
    // Both fields are overwritten, so an error left by an earlier step cannot be taken for this
    // reply's.
    authorization_ = reply.result;
    error_ = reply.error;
}

// Leaves the session in currentEntity_, or nothing there and the cause in error_. With readRecord
// it first tries to go on with the session saved under the file's hash, and opens a new one if
// that does not work out.
void MusicCloudUploadTask::uploadFileInitIfNeedReadRecord(bool readRecord) {
    log();
    const std::string hash = hashString();
    if (readRecord) {
        const auto record = UploadModelBLL().dicWithKey(hash);
        if (record && usable(*record, "uploadURL") && usable(*record, "uploadID") && usable(*record, "authorization")) {
            {
                std::lock_guard lock(mutex_);
                ZQMusicCloudUploadInitEntity entity;
                entity.hashString = hash;
                entity.uploadHostUrl = record->find("uploadURL")->stringRef();
                entity.uploadID = record->find("uploadID")->stringRef();
                authorization_ = record->find("authorization")->stringRef();
                // Stored before the query, because queryLastUpload takes the session from this
                // field.
                currentEntity_ = std::move(entity);
            }
            queryLastUpload();
            std::lock_guard lock(mutex_);
            // The saved session is kept only if the service told how far it got; resumeUpload then
            // goes on after that part.
            if (!error_ && progressEntity_) return;
            // The session is dropped but its authorisation stays, and the init below is sent with
            // it.
            currentEntity_.reset();
        }
    }
    std::optional<std::string> authorization;
    {
        std::lock_guard lock(mutex_);
        authorization = authorization_;
    }
    const auto reply = awaitReply<ZQMusicCloudUploadInitEntity>([&](auto handler) {
        ZQMusicCloudUploadBLL().uploadFileInitWithFilename(hash, getExtName(), userID_, authorization, handler);
    });
    {
        std::lock_guard lock(mutex_);
        currentEntity_ = reply.result;
        error_ = reply.error;
    }
    // Saved only when the three values that a later read insists on are there. An empty hash is
    // left out, since files without a hash would share one record.
    if (!hash.empty() && reply.result && reply.result->uploadID && reply.result->uploadHostUrl && authorization) {
        UploadModelBLL().setDic(plat::Value{{"uploadID", *reply.result->uploadID},
                                            {"uploadURL", *reply.result->uploadHostUrl},
                                            {"authorization", *authorization}},
                                hash);
    }
}

void MusicCloudUploadTask::queryLastUpload() {
    log();
    std::optional<ZQMusicCloudUploadInitEntity> entity;
    {
        std::lock_guard lock(mutex_);
        entity = currentEntity_;
    }
    // Without a session the earlier progress and error stay as they were.
    if (!entity) return;
    const std::string hash = hashString();
    // The final true marks this as the part query, so awaitReply notes the queue its reply came
    // on.
    const auto reply = awaitReply<ZQMusicCloudUploadProgressEntity>(
        [&](auto handler) {
            ZQMusicCloudUploadBLL().queryUploadFileProgressWithUploadInitEntity(*entity, hash, userID_, handler);
        },
        true);
    std::lock_guard lock(mutex_);
    progressEntity_ = reply.result;
    error_ = reply.error;
}

// Sends the next part, or finishes when no bytes are left. A file of 1200000 bytes goes out as
// part 1 at offset 0, part 2 at 524288 and part 3 at 1048576 with 151424 bytes; the next turn
// reads nothing at 1200000 and reports completion.
void MusicCloudUploadTask::resumeUpload(std::uint64_t run) {
    log();
    std::optional<ZQMusicCloudUploadProgressEntity> progress;
    {
        std::lock_guard lock(mutex_);
        if (run != run_) return;
        // This check between parts is where a suspension takes effect. Clearing the flag allows a
        // later start, which goes on from the session and progress kept in the fields.
        if (status_ == kSuspended || !currentEntity_) {
            chainRunning_ = false;
            return;
        }
        progress = progressEntity_;
    }
    std::ifstream file(filePath_, std::ios::binary);
    if (!file) {
        uploadFailure(BaseError::createErrorWithUserOperateErrorCode(kFileMissingCode, kFileMissing), kFileMissing);
        return;
    }
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(filePath_, sizeError);
    // The size serves only the progress record, so failing to get it gives a total of 0 and does
    // not stop the upload.
    const std::int64_t total = sizeError ? 0 : static_cast<std::int64_t>(size);
    // The first part is number 1. After a reply with part 2 and 1048576 bytes, this sends part 3
    // from offset 1048576.
    const std::int64_t partnumber = progress && progress->partnumber != 0 ? progress->partnumber + 1 : 1;
    // The offset is the service's own byte count, not the part number times kPartSize, so the two
    // sides agree on where the next part begins.
    const std::uint64_t offset = progress ? progress->totalUploadedLength : 0;

    std::vector<std::uint8_t> bytes(kPartSize);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The last part is usually shorter than the buffer. Reading past the end sets the stream's
    // fail bit, but gcount still tells how many bytes came.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    file.close();
    if (bytes.empty()) {
        tellRemoteUploadCompleted(run);
        return;
    }
    sendPart(run, partnumber, offset, total, std::move(bytes));
}

// Needs a session in currentEntity_; resumeUpload checks that before it calls. Session and
// authorisation are copied out so that the mutex is not held while the request is made.
void MusicCloudUploadTask::sendPart(std::uint64_t run, std::int64_t partnumber, std::uint64_t offset,
                                    std::int64_t total, std::vector<std::uint8_t> bytes) {
    ZQMusicCloudUploadInitEntity entity;
    std::optional<std::string> authorization;
    {
        std::lock_guard lock(mutex_);
        // Taken just before sending; partReplied measures the speed from it.
        lastUploadDate_ = std::chrono::steady_clock::now();
        entity = *currentEntity_;
        authorization = authorization_;
    }
    const std::size_t length = bytes.size();
    // The completion holds a shared pointer, so the task outlives its place in the uploader's
    // table until the reply is in.
    ZQMusicCloudUploadBLL().uploadFileProgressWithUploadInitEntity(
        entity, hashString(), userID_, authorization, partnumber, bytes,
        [self = shared_from_this(), run, partnumber, offset, total, length](
            const std::optional<ZQMusicCloudUploadProgressEntity>& progress, const std::optional<plat::Error>& error) {
            self->partReplied(run, partnumber, offset, total, length, progress, error);
        });
}

void MusicCloudUploadTask::partReplied(std::uint64_t run, std::int64_t partnumber, std::uint64_t offset,
                                       std::int64_t total, std::size_t length,
                                       const std::optional<ZQMusicCloudUploadProgressEntity>& progress,
                                       const std::optional<plat::Error>& error) {
    {
        std::lock_guard lock(mutex_);
        if (run != run_) return;
        // A refused part clears the progress. After a lost session the new one therefore begins at
        // part 1 and offset 0; after a lost count the query below fills it in again.
        progressEntity_ = error ? std::nullopt : progress;
    }
    if (error) {
        const std::int64_t code = error->code();
        // Other codes fail the task at once; only these two have a way to recover.
        if (code != kSessionLostCode && code != kPartCountLostCode) {
            uploadFailure(error, partFailureMessage(partnumber, offset, code));
            return;
        }
        bool givesUp = false;
        {
            std::lock_guard lock(mutex_);
            // Counts recoveries since the last part taken. With a limit of 3, the first three
            // refusals in a row are recovered from and the fourth gives up.
            givesUp = ++recoveries_ > kMaxRecoveries;
        }
        if (givesUp) {
            uploadFailure(error, partFailureMessage(partnumber, offset, code));
            return;
        }
        if (code == kSessionLostCode) {
            // The saved record names the session that was just lost, so it must not be read here.
            uploadFileInitIfNeedReadRecord(false);
            std::optional<plat::Error> initError;
            bool opened = false;
            {
                std::lock_guard lock(mutex_);
                opened = currentEntity_.has_value();
                initError = error_;
            }
            if (!opened) {
                uploadFailure(initError, kInitFailed);
                return;
            }
        } else {
            queryLastUpload();
        }
        resumeUpload(run);
        return;
    }

    MusicCloudUploadProgress record;
    record.totalUnitCount = total;
    {
        std::lock_guard lock(mutex_);
        // A part got through, so the row of recoveries ends.
        recoveries_ = 0;
        record.completedUnitCount = static_cast<std::int64_t>(progress ? progress->totalUploadedLength : 0);
        if (lastUploadDate_) {
            // At least a millisecond, so a reply within the clock's
            // resolution gives a large speed, not a division by zero.
            const auto elapsed = std::max<std::chrono::steady_clock::duration>(
                std::chrono::steady_clock::now() - *lastUploadDate_, std::chrono::milliseconds(1));
            // Bytes per second from sending to reply: 524288 bytes in half a second give 1048576.
            currentSpeed_ =
                static_cast<std::int64_t>(static_cast<double>(length) / std::chrono::duration<double>(elapsed).count());
        }
    }
    // Called without the mutex, so the callback may use the task's accessors, and before the next
    // part is sent, so this record comes ahead of that part's.
    if (blockOfProgress_) blockOfProgress_(shared_from_this(), record);
    resumeUpload(run);
}

void MusicCloudUploadTask::tellRemoteUploadCompleted(std::uint64_t run) {
    log();
    ZQMusicCloudUploadInitEntity entity;
    std::optional<std::string> authorization;
    std::int64_t partnumber = 0;
    {
        std::lock_guard lock(mutex_);
        entity = *currentEntity_;
        authorization = authorization_;
        // The number of the last part taken, or 0 when no progress is known.
        partnumber = progressEntity_ ? progressEntity_->partnumber : 0;
    }
    const std::string hash = hashString();
    ZQMusicCloudUploadBLL().uploadFileFinishWithUploadInitEntity(
        entity, hash, userID_, authorization, partnumber, hash,
        [self = shared_from_this(), run](const std::optional<ZQMusicCloudUploadFinishEntity>&,
                                         const std::optional<plat::Error>& error) {
            {
                // Held only for the comparison, since both endings below lock the mutex
                // themselves.
                std::lock_guard lock(self->mutex_);
                if (run != self->run_) return;
            }
            if (error) {
                self->uploadFailure(error, kCompleteFailed);
            } else {
                self->uploadSucceed();
            }
        });
}

// Ends the chain. The status changes before the callback, so the uploader stops counting the task
// as uploading even while it is still in the table.
void MusicCloudUploadTask::uploadSucceed() {
    log();
    {
        std::lock_guard lock(mutex_);
        status_ = kSucceeded;
        chainRunning_ = false;
    }
    // The session is finished; a record left behind would make a later upload of the same file ask
    // about it.
    UploadModelBLL().remove(hashString());
    if (blockOfSucceed_) blockOfSucceed_(shared_from_this());
}

// Ends the chain like uploadSucceed, but keeps the saved record, so a later attempt can ask the
// service how far that session got. Call it without the mutex held.
void MusicCloudUploadTask::uploadFailure(const std::optional<plat::Error>& error, const std::string& message) {
    log();
    {
        std::lock_guard lock(mutex_);
        status_ = kFailed;
        chainRunning_ = false;
    }
    if (blockOfFailure_) blockOfFailure_(shared_from_this(), error, message);
}
