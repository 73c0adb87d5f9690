/*
 * Reads a stream that may still be downloading, at an offset this class keeps itself. A read
 * compares the valid bytes at that offset with what is wanted, requests the missing part and
 * sleeps on a condition until a notice or a time limit. Data callbacks, `stop` and
 * `setInterrupted` all raise the same notice counter, and the woken reader checks the stream and
 * the flags again to learn what happened.
 */
#include "engine/media/source/StreamDataSource.h"

#include "engine/core/EngineLog.h"

#include <chrono>
#include <cstdio>

namespace PlimoPlayer {

namespace {

constexpr std::int64_t kId3v1Size = 128;
constexpr auto kSizePollPeriod = std::chrono::milliseconds(20);

long long asLong(std::int64_t value) { return static_cast<long long>(value); }

}  // namespace

// The reported range is ignored, since the reader asks the stream again anyway. This runs under
// the stream's observer lock, so it must stay as short as `wake`.
void StreamDataSource::StreamDataCallBack::onData(NetStreamObject*, std::int64_t, std::int64_t) {
    if (owner_ != nullptr) owner_->wake();
}

StreamDataSource::StreamDataSource(NetStreamObject* stream) : DataSource(nullptr), callback_(this) {
    if (stream == nullptr) return;
    stream->AddRef();
    stream_.reset(stream);
    // Registered last: a callback may come at once, and by now every member it touches is
    // constructed.
    stream_->AddObserver(&callback_);
}

StreamDataSource::~StreamDataSource() { close(); }

int StreamDataSource::open() {
    if (!stream_) return 0;
    while (stream_->GetSize() <= 0) {
        const int status = stream_->GetStatus();
        if (status == 1) return 0;  // complete yet empty: nothing will ever arrive
        if (status != 0) {
            engineLog("DEBUG[PlimoPlayer/JNI]:stream error, code %d\n", status);
            return status;
        }
        if (isStopped()) {
            engineLog("DEBUG[PlimoPlayer/JNI]:user stop!\n");
            return -1;
        }
        // The counter is taken after the size check, so a notice between the two goes unnoticed
        // here; that costs at most one 20 ms period.
        waitForNotice(noticesSoFar(), kSizePollPeriod);
    }
    return 0;
}

int StreamDataSource::read(std::uint8_t* buffer, int length) {
    if (!stream_) return -1;
    if (mustReturn()) return 0;
    int tries = 0;
    for (;;) {
        // Must come before the checks below. Data that arrives after them then makes the counter
        // differ from this value, and the wait returns at once.
        const std::uint64_t seen = noticesSoFar();
        const std::int64_t size = stream_->GetSize();
        // A read exactly 128 bytes before the end is taken as a look for an ID3v1 tag, as at
        // offset 4999872 of 5000000. It does not wait for the download and gets whatever is
        // present, perhaps 0 bytes.
        if (size - offset_ == kId3v1Size) {
            engineLog("INFO [PlimoPlayer/JNI]:seek to last 128 bits to read id3, break\n");
            break;
        }
        const std::int64_t valid = stream_->GetValidLength(offset_);
        if (valid < 0) {
            engineLog("ERROR[PlimoPlayer/JNI]:stream is error, valid < 0, eof is %d\n", stream_->GetStatus());
            return -1;
        }
        if (valid == 0) {
            const int status = stream_->GetStatus();
            if (status == 1) break;
            if (status != 0) {
                engineLog("ERROR[PlimoPlayer/JNI]:error happend, code:%d\n\n", status);
                return -1;
            }
            if (offset_ >= size) break;
            if (tries == 0) {
                engineLog("INFO [PlimoPlayer/JNI]:not enough data, wait....offset( %lld ) eof( %d )\n\n",
                          asLong(offset_), 0);
            } else {
                engineLog(
                    "INFO [PlimoPlayer/JNI]:%d's try, but has not enough data, wait...offset( %lld ) eof( %d )\n\n",
                    tries, asLong(offset_), 0);
            }
            stream_->Request(offset_, -1);
            waitForData(seen);
            ++tries;
        } else if (valid >= length) {
            break;
        } else {
            // Every song's last read comes short: debugging news only.
            engineLog("DEBUG[PlimoPlayer/JNI]:want data size is:%d, but has %lld only!!!\n\n", length, asLong(valid));
            // No more can come, so the read is cut to what is there: with size 1000, offset 800
            // and 400 wanted, 200 valid bytes reach the end and 200 are read. After a download
            // error too, the bytes present are delivered first; a later read that finds none
            // returns -1.
            if (stream_->GetStatus() != 0 || offset_ + valid >= size) {
                length = static_cast<int>(valid);
                break;
            }
            stream_->Request(offset_ + valid, -1);
            waitForData(seen);
        }
        // Leaves the loop but not the method: bytes that have already arrived are still copied
        // below.
        if (mustReturn()) break;
    }
    const int count = stream_->Read(buffer, length, offset_);
    if (count > 0) offset_ += count;
    return count;
}

std::int64_t StreamDataSource::seek(std::int64_t offset, int whence) {
    const std::int64_t size = stream_ ? stream_->GetSize() : 0;
    if (whence == kSeekSize) return size;
    if (whence != SEEK_SET) return 0;
    if (offset < 0 || offset > size) return -1;
    offset_ = offset;
    return offset_;
}

int StreamDataSource::close() {
    stop();
    if (stream_) {
        // The observer goes before the reference, because `stream_` may be destroyed by the
        // release. Do not hold `mutex_` here: a callback holds the observer lock while it takes
        // `mutex_`, so the opposite order could deadlock.
        stream_->RemoveObserver(&callback_);
        stream_.reset();
    }
    return 0;
}

int StreamDataSource::stop() {
    DataSource::stop();
    interrupted_ = false;
    // Comes after the flags are set, so that the woken reader sees them.
    wake();
    return 0;
}

int StreamDataSource::setInterrupted(bool interrupted) {
    interrupted_ = interrupted;
    wake();
    return 0;
}

int StreamDataSource::getErrorCode() const { return stream_ ? stream_->GetErrorCode() : 0; }

int StreamDataSource::getStreamStatus() const { return stream_ ? stream_->GetStatus() : 0; }

int StreamDataSource::getState() const {
    if (mustReturn()) return 2;
    return stream_ && stream_->GetStatus() == 2 ? 2 : 0;
}

std::int64_t StreamDataSource::getValidLength(std::int64_t offset) const {
    return stream_ ? stream_->GetValidLength(offset) : 0;
}

std::uint64_t StreamDataSource::noticesSoFar() {
    std::lock_guard lock(mutex_);
    return notices_;
}

void StreamDataSource::waitForData(std::uint64_t seen) {
    // Up to the next whole second of the wall clock, measured on the steady
    // clock so that setting the time cannot stretch the wait.
    const auto sinceSecond = std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1);
    // At 12.3 s past the minute this waits up to 700 ms, at 12.9 s up to 100 ms.
    waitForNotice(seen, std::chrono::seconds(1) - sinceSecond);
}

void StreamDataSource::waitForNotice(std::uint64_t seen, std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping and after each wake-up, so an earlier notice returns
    // at once and a spurious wake-up goes back to waiting.
    dataCondition_.wait_for(lock, limit, [&] { return notices_ != seen; });
}

void StreamDataSource::wake() {
    std::lock_guard lock(mutex_);
    ++notices_;
    dataCondition_.notify_all();
}

}  // namespace PlimoPlayer
