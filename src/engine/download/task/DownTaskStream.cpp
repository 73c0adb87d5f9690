// The task's cache stream: opening and sharing it, the write path and the
// read ranges readers ask for.
#include "engine/download/HugeStreamHelper.h"
#include "engine/download/stream/DownErrorCode.h"
#include "engine/download/stream/HugeStream.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/NetStreamInShared.h"
#include "engine/download/task/DownTask.h"
#include "engine/download/task/TaskClock.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace engine {
namespace {

// A sync of the data file costs far more than the write itself and holds up
// the task's writes while it runs (a busy disk takes hundreds of ms), so a
// running download syncs at most this often; the side file never claims
// unsynced bytes, so a crash only loses this much download time. The finish
// and a stop or pause sync at once.
constexpr std::uint32_t kFlushIntervalMs = 5000;

}  // namespace

// Tries three sources in turn: the stream the task already has, a holder that is still alive
// elsewhere, then a new stream. `errorNumber` may be null.
bool DownTask::OpenStream(int* errorNumber) {
    if (stream_) {
        stream_->Reopen();
        return true;
    }
    // CloseStream() drops holder_ but leaves weakHolder_ set, so while someone else keeps the
    // holder alive, the task rejoins that stream here instead of opening a second one on the same
    // file.
    std::shared_ptr<stream_helper::RefForShared> holder = holder_ ? holder_ : weakHolder_.lock();
    if (holder) {
        holder_ = std::move(holder);
        stream_ = holder_->GetStream();
        stream_->Reopen();
        AttachVerifier();
        return true;
    }
    if (IsSlicedParent()) return OpenHugeStream(errorNumber);

    const auto file = StreamAutoPtr<NetFileStream>::Adopt(
        sharedFile_.empty() ? new NetFileStream(dataPath_, fileSize_, false)
                            : new NetFileStream(dataPath_, fileSize_, {sharedFile_, sharedOffset_}));
    const std::weak_ptr<DownTask> self = weak_from_this();
    TaskPool& pool = links_.pool;
    EngineLock& lock = links_.lock;
    // The callbacks hold the task weakly: a strong reference would let the stream keep alive the
    // very task that holds it. The pool and the lock are captured by reference, so both must
    // outlive the stream's callbacks.
    file->SetReaderPositionCallback([self, &pool, &lock](std::int64_t offset, std::int32_t length) {
        PostTaskJob(pool, lock, self, [offset, length](DownTask& task) { task.SetReadRange(offset, length); });
    });
    file->SetReadRangeCallback([self, &pool, &lock](std::int32_t add, std::int64_t offset, std::int64_t length) {
        PostTaskJob(pool, lock, self,
                    [add, offset, length](DownTask& task) { task.ChangeReadRange(add != 0, offset, length); });
    });
    if (file->IsClosed()) {
        if (errorNumber) *errorNumber = file->GetLastError();
        return false;
    }
    // Members are set only after the IsClosed() check, so a failed open leaves the task without a
    // stream and a later call tries again. stream_ is a bare pointer that relies on holder_, since
    // `file` gives up its own reference on return; the two must be set and cleared together.
    holder_ = std::make_shared<stream_helper::RefForShared>(file.get());
    weakHolder_ = holder_;
    stream_ = file.get();
    links_.registry.Set(dataPath_, holder_);
    AttachVerifier();
    return true;
}

bool DownTask::OpenHugeStream(int* errorNumber) {
    // The data path names the folder the slices' files live in.
    std::error_code error;
    std::filesystem::create_directories(dataPath_, error);
    // The second test catches a path that exists without being a folder when no error was
    // reported; ENOTDIR then stands in for the missing error value.
    if (error || !std::filesystem::is_directory(dataPath_)) {
        if (errorNumber) *errorNumber = error ? error.value() : ENOTDIR;
        return false;
    }
    auto helper =
        std::make_shared<HugeStreamHelper>(links_.pool, links_.lock, std::weak_ptr<HugeStreamTask>(weak_from_this()));
    const auto huge = StreamAutoPtr<stream_helper::HugeStream>::Adopt(
        new stream_helper::HugeStream(hugeSize_, slices_, std::move(helper)));
    if (huge->IsClosed()) return false;
    if (!slices_.empty()) huge->SetSlices(hugeSize_, slices_);
    holder_ = std::make_shared<stream_helper::RefForShared>(huge.get());
    weakHolder_ = holder_;
    stream_ = huge.get();
    links_.registry.Set(dataPath_, holder_);
    AttachVerifier();
    return true;
}

// Needs holder_ to be set already, because the verifier reads through a shared view built on it.
// An existing verifier is kept and only given a new reader, to replace the one CloseStream() took
// away.
void DownTask::AttachVerifier() {
    if (fileHash_.empty()) return;
    auto reader = StreamAutoPtr<NetStreamBase>::Adopt(new stream_helper::NetStreamInShared(holder_));
    if (verifier_) {
        verifier_->Reset(std::move(reader));
    } else {
        common::Log("Serverhash:" + fileHash_, "", 0);
        verifier_ = std::make_shared<ChecksumVerifier>(std::move(reader), fileHash_);
    }
    ChecksumStep();
}

// A finished task reads from its target file, and falls back to the cache stream when that file
// cannot be opened. If the cache stream fails too, the caller gets an empty pointer, and only a
// child task also reports the failure.
StreamAutoPtr<NetStreamObject> DownTask::GetReaderStream() {
    if (state_ == DownTaskState::kFinished && !targetPath_.empty()) {
        auto target = StreamAutoPtr<NetStreamObject>::Adopt(new NetFileStream(targetPath_, fileSize_, true));
        if (!target->IsClosed() && target->GetLastError() == 0) return target;
    }
    int errorNumber = 0;
    if (!OpenStream(&errorNumber) || !holder_) {
        if (isChild_) {
            ReportFailure(DOWN_CANT_CREATE_FILE,
                          common::StringFormat("errno=%d;path=%s", errorNumber, dataPath_.c_str()));
        }
        return {};
    }
    return StreamAutoPtr<NetStreamObject>::Adopt(new stream_helper::NetStreamInShared(holder_));
}

void DownTask::ReopenStream() {
    if (stream_) stream_->Reopen();
}

void DownTask::SetReadRange(std::int64_t offset, std::int64_t length) {
    SetSliceReadRange(offset, length);
    readOffset_ = offset;
    readLength_ = length;
    if (protocol_) protocol_->SetReadRange(offset, length);
}

// Ranges are kept with duplicates, and a removal erases one match: after adding (0, 100) twice and
// removing it once, one entry is left. The protocol and the slices are told of a removal even when
// the list held no match.
void DownTask::ChangeReadRange(bool add, std::int64_t offset, std::int64_t length) {
    const ReadRange range{offset, length};
    if (add) {
        readRanges_.push_back(range);
    } else if (const auto found = std::find(readRanges_.begin(), readRanges_.end(), range);
               found != readRanges_.end()) {
        readRanges_.erase(found);
    }
    if (protocol_) {
        if (add) {
            protocol_->AddReadRange(offset, length);
        } else {
            protocol_->RemoveReadRange(offset, length);
        }
    }
    ChangeSliceReadRange(add, offset, length);
}

// Requires protocol_ to be set. The reset comes first, so without a stream the protocol is left
// with no done ranges at all.
void DownTask::HandDoneRanges() {
    protocol_->ResetDoneRanges();
    if (!stream_) return;
    std::vector<ByteRange> ranges;
    stream_->GetRanges(ranges);
    for (const ByteRange& range : ranges) protocol_->AddDoneRange(range.offset, range.length);
}

std::int64_t DownTask::TakeProtocolData() {
    DataBufferList blocks;
    const std::int64_t count = protocol_->TakeData(blocks);
    for (auto& block : blocks) {
        // Count the length before the move, which leaves `block` empty. bufferedBytes_ must stay
        // the sum of the lengths in writeBuffer_, since WriteBuffered() compares it with the batch
        // size.
        bufferedBytes_ += block->length;
        writeBuffer_.push_back(std::move(block));
    }
    return count;
}

std::int64_t DownTask::ContinuousBytes() const { return stream_ ? stream_->GetAvailable(0) : 0; }

// Writing and syncing are decided separately, so a call with nothing to write can still sync
// earlier writes once they are due. Without a stream it succeeds with 0 bytes written and leaves
// the buffer alone.
bool DownTask::WriteBuffered(std::int32_t& errorCode, std::int32_t& errorNumber, bool force, bool flushNow,
                             std::int64_t& bytesWritten) {
    bytesWritten = 0;
    if (!stream_) return true;
    if (!writeBuffer_.empty() && (force || bufferedBytes_ >= kWriteBatchBytes)) {
        DataBufferList blocks;
        // The buffer and its byte count are emptied together before the first write. If a block
        // fails, the rest of the batch goes with `blocks` and bytesWritten stays 0.
        blocks.swap(writeBuffer_);
        const std::int64_t handed = std::exchange(bufferedBytes_, 0);
        for (const auto& block : blocks) {
            std::int32_t error = 0;
            if (stream_->Write(error, block->offset, block->data, block->length) != block->length) {
                errorCode = error;
                errorNumber = stream_->GetLastError();
                return false;
            }
        }
        unflushed_ = true;
        bytesWritten = handed;
    }
    const std::uint32_t now = TaskNow();
    // The unsigned difference stays right when the clock wraps: from 4294966296 to 4500 it is
    // 5500, so a sync is due. The flag is cleared only after a flush without error, so a failed
    // one remains pending.
    if (unflushed_ && (flushNow || now - lastFlushTick_ >= kFlushIntervalMs)) {
        std::int32_t error = 0;
        stream_->Flush(error);
        if (error != 0) {
            errorCode = error;
            errorNumber = stream_->GetLastError();
            return false;
        }
        unflushed_ = false;
        lastFlushTick_ = now;
    }
    if (bytesWritten > 0) ChecksumStep();
    return true;
}

bool DownTask::WriteAndCheck(bool force, std::int32_t tag) {
    std::int32_t errorCode = 0;
    std::int32_t errorNumber = 0;
    std::int64_t written = 0;
    if (WriteBuffered(errorCode, errorNumber, force, tag == kTagFinished, written)) {
        if (written > 0) NotifyReaders();
        return true;
    }
    Reset();
    // Positive codes are shifted by kCloseReasonBase for the stream, while zero and negative ones
    // pass unchanged. The failure report below still gets the unshifted code.
    CloseStream(errorCode > 0 ? errorCode + kCloseReasonBase : errorCode);
    ReportFailure(errorCode, common::StringFormat("L%d;errno=%d;path=%s", tag, errorNumber, dataPath_.c_str()));
    return false;
}

void DownTask::NotifyReaders() {
    // The cast yields null for no stream as well as for one of another type, and then no job is
    // posted.
    auto* const file = dynamic_cast<NetFileStream*>(stream_);
    if (!file) return;
    // The job holds its reference until NotifyDataChanged takes it over, so
    // a job the pool drops when it stops releases it too.
    links_.pool.Post([held = StreamAutoPtr<NetFileStream>(file)]() mutable { held.release()->NotifyDataChanged(); });
}

void DownTask::CloseStream(std::int32_t reason) {
    if (stream_) {
        std::int32_t errorCode = 0;
        std::int32_t errorNumber = 0;
        std::int64_t written = 0;
        WriteBuffered(errorCode, errorNumber, true, true, written);
        const std::int64_t present = ContinuousBytes();
        // A complete stream is not closed, so whoever still shares it can go on reading; an
        // incomplete one is closed with the reason and its readers are woken. With 600 of 1000
        // bytes it closes, with 1000 it does not. The test for 0 makes an empty stream close even
        // if its file size is 0 too.
        if (present == 0 || present != stream_->GetFileSize()) {
            stream_->Close(reason);
            NotifyReaders();
        }
    }
    writeBuffer_.clear();
    bufferedBytes_ = 0;
    unflushed_ = false;
    // The verifier loses its reader but stays in place for AttachVerifier() to reuse.
    if (verifier_) verifier_->Reset({});
    holder_.reset();
    stream_ = nullptr;
    sliceListUnapplied_ = false;
}

}  // namespace engine
