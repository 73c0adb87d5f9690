#include "engine/net/socket/WakeFd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace communicate::detail {

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeFd::Set() {
    const std::uint64_t one = 1;
    // A full counter is already readable; nothing is lost by a failed write.
    [[maybe_unused]] const ssize_t written = ::write(fd_.Get(), &one, sizeof one);
}

void WakeFd::Clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_.Get(), &count, sizeof count);
}

bool WakeFd::Wait(int ms) {
    pollfd watched{fd_.Get(), POLLIN, 0};
    const bool set = ::poll(&watched, 1, ms) > 0;
    if (set) Clear();
    return set;
}

}  // namespace communicate::detail
