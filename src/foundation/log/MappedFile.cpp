#include "foundation/log/MappedFile.h"

#include "foundation/log/LogFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

namespace applog {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, std::size_t size) {
    const plat::FileDescriptor fd = openLogFile(path, O_RDWR);
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    if (static_cast<std::size_t>(info.st_size) != size && ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return std::nullopt;
    // A page of a sparse file that the disk has no room for raises SIGBUS at
    // its first write, in whatever thread logs then: every page is reserved
    // now, or the file is not used at all.
    if (::posix_fallocate(fd.get(), 0, static_cast<off_t>(size)) != 0) return std::nullopt;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) return std::nullopt;
    return MappedFile(static_cast<char*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { unmap(); }

void MappedFile::unmap() {
    if (data_) ::munmap(std::exchange(data_, nullptr), size_);
}

}  // namespace applog
