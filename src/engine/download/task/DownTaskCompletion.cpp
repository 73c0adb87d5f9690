// The end of a download: the protocol's finish, the MD5 check against the
// file hash, and the hand-over of the file to its target path.
#include "engine/download/stream/DownErrorCode.h"
#include "engine/download/stream/HugeStream.h"
#include "engine/download/stream/InfoFile.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/NetStreamInShared.h"
#include "engine/download/task/DownTask.h"
#include "engine/net/common/FileSystem.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"

#include <filesystem>

namespace engine {

void DownTask::OnFinished(const DownProtocolEventInfo& event) {
    // The finish may be handled before the data-ready events that came
    // ahead of it: what the protocol still holds belongs to the file.
    pendingBytes_ += TakeProtocolData();
    UpdateSpeed();
    if (!WriteAndCheck(true, kTagFinished)) return;
    const std::int64_t present = ContinuousBytes();
    // The finished record is kept only for a whole file: the checksum takes
    // it as the sign to compare, and a partial file would never match.
    if (stream_ && fileSize_ >= 1 && present == fileSize_) {
        lastState_ = MakeRecord(DownTaskState::kFinished);
        lastState_.statName = event.statName;
        lastState_.statData = event.statData;
        Complete();
        StopProtocol(nullptr);
        return;
    }
    common::Log(common::StringFormat("finish else:filesize:%lld- validfrom:%lld", static_cast<long long>(fileSize_),
                                     static_cast<long long>(present)),
                "", 0);
    StartProtocol(false);
}

void DownTask::Complete() {
    if (verifier_) {
        ChecksumStep();
    } else if (pCheckFileCopySlice()) {
        PollCopy();
    } else {
        Report(lastState_);
        NotifyReaders();
    }
}

void DownTask::ChecksumStep() {
    if (!verifier_ || !IsRunning(state_)) return;
    if (checksumQueued_) {
        checksumAgain_ = true;
        return;
    }
    const bool finished = lastState_.state == DownTaskState::kFinished;
    // A finished file always needs its run: its end gives the result.
    if (!finished && !verifier_->Waiting(false)) return;
    checksumQueued_ = true;
    checksumAgain_ = false;
    PostHashStep(links_.hashPool, links_.pool, links_.lock, weak_from_this(), verifier_, finished);
}

void DownTask::PostHashStep(TaskPool& hashPool, TaskPool& pool, EngineLock& lock, std::weak_ptr<DownTask> task,
                            std::shared_ptr<ChecksumVerifier> verifier, bool final) {
    // Hashing under the engine lock would hold up every other task's writes
    // and let only one slice hash at a time; the verifier keeps its own order.
    hashPool.Post([&hashPool, &pool, &lock, task = std::move(task), verifier = std::move(verifier), final]() mutable {
        if (task.expired()) return;
        if (verifier->Step(final)) {
            PostHashStep(hashPool, pool, lock, std::move(task), std::move(verifier), final);
            return;
        }
        verifier.reset();
        PostTaskJob(pool, lock, std::move(task), [final](DownTask& alive) { alive.OnHashed(final); });
    });
}

void DownTask::OnHashed(bool final) {
    checksumQueued_ = false;
    if (!verifier_ || !IsRunning(state_)) return;
    const bool finished = lastState_.state == DownTaskState::kFinished;
    // Bytes written during the run, or a finish it did not know of, need a
    // run of their own: only a final run has hashed the tail.
    if (std::exchange(checksumAgain_, false) || final != finished) {
        ChecksumStep();
        return;
    }
    if (!finished) return;
    // Only a real mismatch fails: a file that could not be read to the end
    // is not called damaged.
    if (verifier_->Result() == 0) {
        lastState_.state = DownTaskState::kFailed;
        lastState_.errorCode = DOWN_CHECK_SUM_ERROR;
        DropDamagedBytes();
        NotifyReaders();
        Report(lastState_);
        return;
    }
    NotifyReaders();
    if (pCheckFileCopySlice()) {
        verifier_.reset();
        PollCopy();
        return;
    }
    Report(lastState_);
}

void DownTask::DropDamagedBytes() {
    // Which block is wrong cannot be told: kept, the file would ask for
    // nothing on the next start and fail the same way for ever.
    auto* const file = dynamic_cast<NetFileStream*>(stream_);
    if (!file) return;
    file->DropRanges();
    verifier_->Reset(StreamAutoPtr<NetStreamBase>::Adopt(new stream_helper::NetStreamInShared(holder_)));
}

bool DownTask::pCheckFileCopySlice() {
    if (targetPath_.empty() || targetPath_ == dataPath_) return false;
    std::unique_ptr<FileCopier> copier;
    if (IsSlicedParent()) {
        if (!stream_ && !OpenStream(nullptr)) {
            lastState_.state = DownTaskState::kFailed;
            lastState_.errorCode = DOWN_CANT_OPEN_SOURCE_FILE;
            lastState_.detail = "can't open huge stream";
            return false;
        }
        // The slices were written into one file: it becomes the target
        // whole. Only where it cannot be moved is the file copied.
        if (FileCopier(WholeFilePath(), targetPath_).TryRename()) {
            lastState_.finalPath = targetPath_;
            pCleanAfterCopy();
            return false;
        }
        copier = std::make_unique<FileCopier>(stream_, targetPath_);
    } else {
        copier = std::make_unique<FileCopier>(dataPath_, targetPath_);
    }
    if (!IsSlicedParent() && copier->TryRename()) {
        lastState_.finalPath = targetPath_;
        return false;
    }
    std::int32_t code = 0;
    std::int32_t errorNumber = 0;
    std::string path;
    if (!copier->Start(code, errorNumber, path)) {
        FailLastState(code, errorNumber, path);
        return false;
    }
    copier->SetCompletionCallback([this] { pCleanAfterCopy(); });
    copier_ = std::move(copier);
    return true;
}

void DownTask::PollCopy() {
    // A stopped task keeps its copy for the next start.
    if (!copier_ || !IsRunning(state_)) return;
    if (!copier_->Matches(targetPath_)) {
        copier_.reset();  // deletes its temporary file
        if (!pCheckFileCopySlice()) {
            Report(lastState_);
            return;
        }
    }
    std::int32_t code = 0;
    std::int32_t errorNumber = 0;
    std::string path;
    const std::int32_t step = copier_->Step(code, errorNumber, path);
    if (step == 0) {
        if (!copyPollQueued_) {
            copyPollQueued_ = true;
            PostJob([](DownTask& task) {
                task.copyPollQueued_ = false;
                task.PollCopy();
            });
        }
        return;
    }
    copier_.reset();
    if (step > 0) {
        lastState_.finalPath = targetPath_;
    } else {
        FailLastState(code, errorNumber, path);
    }
    Report(lastState_);
}

void DownTask::pCleanAfterCopy() {
    const std::string& target = targetPath_;
    const std::int64_t size = fileSize_ != 0 ? fileSize_ : hugeSize_;
    const bool moved = links_.registry.Move(dataPath_, target, [&target, size](StreamRegistry::Holder& holder) {
        if (auto* const huge = dynamic_cast<stream_helper::HugeStream*>(holder.GetStream())) {
            const auto whole = StreamAutoPtr<NetStreamObject>::Adopt(new NetFileStream(target, size, true));
            return whole->GetState() == 1 && huge->SetOverride(whole.get());
        }
        auto* const file = dynamic_cast<NetFileStream*>(holder.GetStream());
        return file && file->ReopenForRead(target);
    });
    if (!moved) return;
    // Every reader of the stream reads the target file now.
    if (IsSlicedParent()) {
        RemoveSliceFiles();
    } else {
        common::DeleteFile(dataPath_);
    }
}

void DownTask::RemoveSliceFiles() {
    for (const auto& child : children_) {
        common::DeleteFile(child->dataPath_);
        InfoFile::RemoveFor(child->dataPath_, ".info");
    }
    // Left behind when the target lies where a rename cannot reach.
    common::DeleteFile(WholeFilePath());
    // Only an emptied folder goes: anything else in it was not ours.
    std::error_code error;
    std::filesystem::remove(dataPath_, error);
}

void DownTask::FailLastState(std::int32_t code, std::int32_t errorNumber, const std::string& path) {
    lastState_.state = DownTaskState::kFailed;
    lastState_.errorCode = static_cast<std::uint32_t>(code);
    lastState_.detail = common::StringFormat("errno=%d;path=%s", errorNumber, path.c_str());
}

}  // namespace engine
