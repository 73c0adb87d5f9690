#include "engine/download/stream/NetFileStream.h"

#include "engine/download/stream/DownErrorCode.h"
#include "engine/download/stream/InfoFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace engine {

namespace {

constexpr const char* kInfoSuffix = ".info";

/// Null when the file cannot be opened, errno saying why.
plat::SharedFileDescriptor OpenFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    return fd >= 0 ? std::make_shared<const plat::FileDescriptor>(fd) : nullptr;
}

std::int64_t FileLength(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

// Whole transfers at an offset; the count moved, short only on an error or
// at the end of the file (errno then tells which).
std::int64_t ReadAt(int fd, void* buffer, std::int64_t length, std::int64_t offset) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t total = 0;
    while (total < length) {
        const ssize_t n = ::pread(fd, out + total, static_cast<std::size_t>(length - total), offset + total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += n;
    }
    return total;
}

std::int64_t WriteAt(int fd, const void* data, std::int64_t length, std::int64_t offset) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::int64_t total = 0;
    while (total < length) {
        const ssize_t n = ::pwrite(fd, in + total, static_cast<std::size_t>(length - total), offset + total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            break;
        }
        total += n;
    }
    return total;
}

std::int32_t WriteFailureCode(int systemError) { return systemError == ENOSPC ? DOWN_DISK_FULL : DOWN_CANT_WRITE_FILE; }

}  // namespace

NetFileStream::NetFileStream(std::string path, std::int64_t fileSize, bool readOnly)
    : path_(std::move(path)), filePath_(path_), readOnly_(readOnly), fileSize_(fileSize) {
    std::lock_guard lock(dataMutex_);
    Open();
}

NetFileStream::NetFileStream(std::string path, std::int64_t fileSize, SharedPlace place)
    : path_(std::move(path)),
      filePath_(std::move(place.file)),
      base_(place.offset),
      shared_(true),
      readOnly_(false),
      fileSize_(fileSize) {
    std::lock_guard lock(dataMutex_);
    Open();
}

bool NetFileStream::RecordFits(std::int64_t length, std::int64_t recordedSize, const ByteRange& first) const {
    if (!shared_) return length <= recordedSize && length >= first.offset + first.length;
    // Other streams' bytes may lie beyond this one's in a shared file: only
    // a file too short for the record, or a record of another size, is wrong.
    const std::int64_t size = fileSize_.load();
    return (size <= 0 || recordedSize == size) && length >= base_ + first.offset + first.length;
}

bool NetFileStream::Open() {
    if (file_) return true;
    close_.SetLastError(0);
    const InfoFile info(path_, kInfoSuffix);
    if (!readOnly_) info.RemoveTemporary();
    std::vector<ByteRange> recorded;
    std::int64_t recordedSize = -1;
    info.Read(recorded, recordedSize);

    std::int64_t size = fileSize_.load();
    if (size == 0 && recordedSize > 0 && recorded.size() == 1 && recorded[0] == ByteRange{0, recordedSize}) {
        size = recordedSize;
        fileSize_.store(size);
    }
    const int existingFlags = readOnly_ ? O_RDONLY : O_RDWR;
    // A shared file holds other streams' bytes: it is never cut.
    const int createFlags = shared_ ? O_RDWR | O_CREAT : O_RDWR | O_CREAT | O_TRUNC;
    const bool otherSize = !shared_ && recordedSize > 0 && size > 0 && recordedSize != size;
    int openError = ENOENT;
    if (!otherSize) {
        file_ = OpenFile(filePath_, existingFlags);
        openError = errno;
    }
    if (!file_ && !readOnly_) {
        file_ = OpenFile(filePath_, createFlags);
        openError = errno;
        recorded.clear();
        info.Remove();
    }

    if (file_) {
        const std::int64_t length = FileLength(file_->get());
        if (readOnly_ && size == 0) fileSize_.store(length);
        if (!recorded.empty()) {
            const ByteRange first = recorded.front();
            if (!RecordFits(length, recordedSize, first)) {
                // The data file does not fit its record: start over rather than
                // trust either.
                if (!shared_) {
                    file_ = OpenFile(filePath_, readOnly_ ? existingFlags : createFlags);
                    openError = errno;
                }
                recorded.clear();
                info.Remove();
            } else if (first.offset >= 0 && first.length > 0) {
                present_.Add(first.offset, first.length);
            }
        }
        if (recorded.empty() && readOnly_ && length > 0) present_.Add(0, length);
    }

    if (!file_) {
        close_.SetLastError(openError);
        close_.Close(CloseReasonFor(readOnly_ ? DOWN_CANT_OPEN_FILE : DOWN_CANT_CREATE_FILE));
        return false;
    }
    fileWritable_ = !readOnly_;
    close_.Reopen();
    return true;
}

std::int32_t NetFileStream::GetState() {
    std::lock_guard lock(dataMutex_);
    if (readOnly_) return file_ ? 1 : -1;
    const std::int64_t size = fileSize_.load();
    return close_.State(size > 0 && present_.ContinuousLength(0) == size);
}

std::int64_t NetFileStream::GetAvailable(std::int64_t offset) {
    std::lock_guard lock(dataMutex_);
    return present_.ContinuousLength(offset);
}

std::int32_t NetFileStream::Read(void* buffer, std::int32_t length, std::int64_t offset) {
    std::lock_guard lock(dataMutex_);
    if (!Open()) return 0;
    const std::int64_t wanted = std::min<std::int64_t>(present_.ContinuousLength(offset), length);
    if (wanted <= 0) return 0;
    if (ReadAt(file_->get(), buffer, wanted, base_ + offset) != wanted) {
        close_.SetLastError(errno);
        close_.Close(CloseReasonFor(DOWN_CANT_READ_FILE));
        return -1;
    }
    return static_cast<std::int32_t>(wanted);
}

plat::FileSpan NetFileStream::ShareSpan(std::int64_t offset, std::int32_t length) {
    std::lock_guard lock(dataMutex_);
    if (!Open()) return {};
    const std::int64_t wanted = std::min<std::int64_t>(present_.ContinuousLength(offset), length);
    if (wanted <= 0) return {};
    // The span holds the file open: the stream may reopen its file on
    // another path while the span still waits to be sent.
    return {file_, base_ + offset, wanted};
}

void NetFileStream::SetReaderPosition(std::int64_t offset, std::int32_t length) {
    ReaderPositionCallback callback;
    {
        std::lock_guard lock(callbackMutex_);
        callback = readerPositionCallback_;
    }
    if (callback) callback(offset, length);
}

std::int32_t NetFileStream::GetCloseReason() {
    std::lock_guard lock(dataMutex_);
    return close_.GetCloseReason();
}

void NetFileStream::AddReadRange(std::int64_t offset, std::int64_t length) {
    ReadRangeCallback callback;
    {
        std::lock_guard lock(callbackMutex_);
        callback = readRangeCallback_;
    }
    if (callback) callback(1, offset, length);
}

void NetFileStream::RemoveReadRange(std::int64_t offset, std::int64_t length) {
    ReadRangeCallback callback;
    {
        std::lock_guard lock(callbackMutex_);
        callback = readRangeCallback_;
    }
    if (callback) callback(0, offset, length);
}

void NetFileStream::Reopen() {
    std::lock_guard lock(dataMutex_);
    close_.Reopen();
}

bool NetFileStream::IsClosed() {
    std::lock_guard lock(dataMutex_);
    return close_.IsClosed();
}

void NetFileStream::Close(std::int32_t reason) {
    std::lock_guard lock(dataMutex_);
    close_.Close(reason);
}

std::int32_t NetFileStream::Write(std::int32_t& error, std::int64_t offset, const void* data, std::int32_t length) {
    std::lock_guard lock(dataMutex_);
    if (!Open()) {
        close_.Close(CloseReasonFor(DOWN_CANT_CREATE_FILE));
        error = DOWN_CANT_CREATE_FILE;
        return -1;
    }
    std::int64_t count = -1;
    int systemError = fileWritable_ ? EINVAL : EBADF;
    const std::int64_t size = fileSize_.load();
    // A shared file's neighbours lie past the end: nothing is written there.
    const bool inside = !shared_ || size <= 0 || offset + length <= size;
    if (fileWritable_ && offset >= 0 && length >= 0 && inside) {
        count = WriteAt(file_->get(), data, length, base_ + offset);
        systemError = errno;
    }
    if (count != length) {
        close_.Close(CloseReasonFor(DOWN_CANT_WRITE_FILE));
        close_.SetLastError(systemError);
        error = WriteFailureCode(systemError);
    } else {
        error = DOWN_OK;
        StartWriteBack(base_ + offset, count);
    }
    if (count > 0) present_.Add(offset, count);
    return static_cast<std::int32_t>(count);
}

void NetFileStream::StartWriteBack(std::int64_t offset, std::int64_t length) {
    unsynced_.from = std::min(unsynced_.from, offset);
    unsynced_.to = std::max(unsynced_.to, offset + length);
    unsynced_.bytes += length;
    if (unsynced_.bytes < kWriteBackBytes) return;
    // Writing back starts now, beside the download, so the sync that lets
    // the side file claim these bytes finds little left to do; in batches,
    // since a call per write costs more than the batching saves the sync.
    ::sync_file_range(file_->get(), unsynced_.from, unsynced_.to - unsynced_.from, SYNC_FILE_RANGE_WRITE);
    writtenSinceSync_ += unsynced_.bytes;
    unsynced_ = {};
    // Written back is not yet durable: the disk may still hold it in its
    // cache, and the flush's sync would wait for all of it at once.
    if (writtenSinceSync_ < kBackgroundSyncBytes) return;
    writtenSinceSync_ = 0;
    backgroundSync_.Request(file_);
}

void NetFileStream::Flush(std::int32_t& error) {
    // One flush at a time, so that an older record never replaces a newer one.
    std::lock_guard flushLock(flushMutex_);
    plat::SharedFileDescriptor file;
    bool writable = false;
    std::vector<ByteRange> ranges;
    {
        // The side file may claim only bytes written before the sync; what
        // is written while it runs waits for the next flush.
        std::lock_guard lock(dataMutex_);
        if (!file_) return;
        file = file_;
        writable = fileWritable_;
        if (writable) present_.ToVector(ranges);
        unsynced_ = {};
        writtenSinceSync_ = 0;
    }
    // A sync may take a tenth of a second on a slow disk; readers and the
    // writer go on meanwhile, the descriptor held stays open. A write the
    // background sync was told is lost is lost for this flush too.
    const int ownError = ::fdatasync(file->get()) == 0 ? 0 : errno;
    const int lostInBackground = backgroundSync_.Settle();
    if (ownError != 0 || lostInBackground != 0) {
        const int systemError = ownError != 0 ? ownError : lostInBackground;
        std::lock_guard lock(dataMutex_);
        close_.SetLastError(systemError);
        error = WriteFailureCode(systemError);
        return;
    }
    error = DOWN_OK;
    if (!writable) return;
    InfoFile info(path_, kInfoSuffix);
    info.SetFileSize(fileSize_.load());
    info.Write(ranges);  // a failed write leaves the previous record, which stays true
}

std::int64_t NetFileStream::GetDownloadedBytes() {
    std::lock_guard lock(dataMutex_);
    return present_.TotalLength();
}

void NetFileStream::GetRanges(std::vector<ByteRange>& ranges) {
    std::lock_guard lock(dataMutex_);
    present_.ToVector(ranges);
}

std::int32_t NetFileStream::GetLastError() {
    std::lock_guard lock(dataMutex_);
    return close_.GetLastError();
}

void NetFileStream::SetReaderPositionCallback(ReaderPositionCallback callback) {
    std::lock_guard lock(callbackMutex_);
    readerPositionCallback_ = std::move(callback);
}

void NetFileStream::SetReadRangeCallback(ReadRangeCallback callback) {
    std::lock_guard lock(callbackMutex_);
    readRangeCallback_ = std::move(callback);
}

void NetFileStream::NotifyDataChanged() {
    observers_.Notify(this, 0, 0);
    Release();
}

bool NetFileStream::ReopenForRead(const std::string& path) {
    if (shared_) return false;
    plat::SharedFileDescriptor moved = OpenFile(path, O_RDONLY);
    if (!moved) return false;
    const std::int64_t length = FileLength(moved->get());
    std::lock_guard lock(dataMutex_);
    const std::int64_t size = fileSize_.load();
    if (file_ && size != 0 && size != length) return false;
    file_ = std::move(moved);
    fileWritable_ = false;
    present_.Clear();
    present_.Add(0, length);
    close_.Reopen();
    return true;
}

bool NetFileStream::IsFileOpen() {
    std::lock_guard lock(dataMutex_);
    return file_ != nullptr;
}

void NetFileStream::DropRanges() {
    // A flush under way would record the dropped bytes after they went.
    std::lock_guard flushLock(flushMutex_);
    std::lock_guard lock(dataMutex_);
    present_.Clear();
    InfoFile(path_, kInfoSuffix).Remove();
    if (!file_ || !fileWritable_ || shared_) return;
    if (::ftruncate(file_->get(), 0) != 0) close_.SetLastError(errno);
}

}  // namespace engine
