#include "support/ScopedTmpfs.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace test {

ScopedTmpfs::ScopedTmpfs(const std::string& options, bool readOnly) {
    const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", flags, options.c_str()) == 0;
    if (!mounted_) why_ = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
}

ScopedTmpfs::~ScopedTmpfs() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

}  // namespace test
