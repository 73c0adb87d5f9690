/*
 * Swaps in the new descriptor atomically, then closes the one it replaced.
 */
#include "engine/net/socket/SocketHandle.h"

#include <unistd.h>

namespace communicate::detail {

void SocketHandle::Reset(int fd) {
    const int old = fd_.exchange(fd);
    if (old >= 0 && old != fd) ::close(old);
}

}  // namespace communicate::detail
