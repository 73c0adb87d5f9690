/*
 * Opens a local path read-only and serves it through plain descriptor calls. `open` stores the
 * descriptor and measures the size once; `read` and `seek` then share the kernel's file position,
 * and `close` drops the descriptor. A file that grows afterwards keeps the size measured at
 * `open`.
 */
#include "engine/media/source/FileDataSource.h"

#include "engine/core/EngineLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace PlimoPlayer {

FileDataSource::FileDataSource(const char* path) : DataSource(path) {
    engineLog("DEBUG[PlimoPlayer/JNI]:FileDataSource create path:%s\n", getUrl());
}

namespace {

// Opens without waiting (a FIFO would block until a writer came, and
// nothing could stop that), takes only what can be read and sought like a
// file, then reads blocking again. -1 with errno set otherwise.
int openFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        error = EINVAL;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno;
    }
    if (error == 0) return fd;
    ::close(fd);
    // Set again here because the close above may have changed errno.
    errno = error;
    return -1;
}

}  // namespace

int FileDataSource::open() {
    const int fd = openFile(getUrl());
    // Taken before the log call, which may change errno.
    const int error = errno;
    engineLog("DEBUG[PlimoPlayer/JNI]:FileDataSource open _fd:%d\n", fd);
    if (fd < 0) {
        engineLog("DEBUG[PlimoPlayer/JNI]:FileDataSource open _fd:%d error:%d\n", fd, -error);
        return -error;
    }
    file_.emplace(fd);
    // Seeking to the end also gives the size of a block device, for which fstat reports 0. The
    // second seek puts reading back at the first byte.
    size_ = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    return 0;
}

int FileDataSource::read(std::uint8_t* buffer, int length) {
    if (!file_ || length < 0) return -1;
    return static_cast<int>(::read(file_->get(), buffer, static_cast<std::size_t>(length)));
}

std::int64_t FileDataSource::seek(std::int64_t offset, int whence) {
    if (whence == kSeekSize) return size_;
    // An offset equal to the size passes: with 1000 bytes, 1000 is allowed and 1001 gives -1.
    if (whence == SEEK_SET && offset > size_) return -1;
    const int fd = file_ ? file_->get() : -1;
    const off_t position = ::lseek(fd, offset, whence);
    return position < 0 ? -errno : position;
}

int FileDataSource::close() {
    file_.reset();
    return 0;
}

}  // namespace PlimoPlayer
