#include "support/Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {

namespace {

// A TCP socket bound on a free loopback port; gives its port.
int boundSocket(int* fd) {
    *fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (*fd < 0 || ::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(*fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace

std::string loopbackUrl(int port, const std::string& name) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
}

int closedPort() {
    int fd = -1;
    const int port = boundSocket(&fd);
    if (fd >= 0) ::close(fd);
    return port;
}

SilentListener::SilentListener() {
    port_ = boundSocket(&fd_);
    if (fd_ >= 0 && ::listen(fd_, 16) != 0) port_ = 0;
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace test
