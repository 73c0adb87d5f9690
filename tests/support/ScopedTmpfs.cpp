/*
 * Mounts a tmpfs over a temporary folder, unmounts it again, and can use up its space to imitate a
 * nearly full disk.
 */
#include "support/ScopedTmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test {

ScopedTmpfs::ScopedTmpfs(const std::string& options, bool readOnly) {
    const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", flags, options.c_str()) == 0;
    if (!mounted_) why_ = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
}

ScopedTmpfs::~ScopedTmpfs() {
    // Runs before `folder_` is destroyed and removes the folder; MNT_DETACH lets go of the mount
    // even while a file in it is open.
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

bool ScopedTmpfs::fillLeaving(std::uintmax_t bytes) const {
    struct statvfs space {};
    if (::statvfs(path().c_str(), &space) != 0) return false;
    const std::uintmax_t available = static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize;
    if (available < bytes) return false;
    const int filler = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (filler < 0) return false;
    // Reserves real blocks, where a sparse file would take no room: with 2097152 bytes available
    // and 4096 to leave, the filler gets 2093056.
    const bool filled = ::posix_fallocate(filler, 0, static_cast<off_t>(available - bytes)) == 0;
    ::close(filler);
    return filled;
}

}  // namespace test
