/*
 * Shrinks the buffers of the UDP sockets this process has open and counts the datagrams the kernel
 * dropped on a port. Both work from outside the code that owns the sockets, through /proc.
 */
#include "support/UdpBuffers.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

void capUdpBuffers(int bytes) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        int protocol = 0;
        socklen_t length = sizeof protocol;
        // The query fails on descriptors that are not sockets, which skips files and pipes.
        if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_UDP) continue;
        // Buffers are only made smaller. With `bytes` 65536, a reported 425984 halves to 212992
        // and is cut; Linux then reports 131072, so a second call changes nothing.
        for (const int option : {SO_RCVBUF, SO_SNDBUF}) {
            int granted = 0;
            length = sizeof granted;
            // Linux reports twice the size asked for.
            if (::getsockopt(fd, SOL_SOCKET, option, &granted, &length) == 0 && granted / 2 > bytes)
                ::setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes);
        }
    }
}

std::uint64_t udpDrops(int port) {
    std::uint64_t drops = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        // Skips the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            fields >> slot >> local;
            const auto colon = local.rfind(':');
            // The local address ends in the port in hexadecimal: "0100007F:1F90" is port 8080.
            if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
            // Drops is the last field.
            std::string field;
            std::string last;
            while (fields >> field) last = field;
            // Sockets that share the port, in either table, are added together.
            drops += std::stoull(last);
        }
    }
    return drops;
}

}  // namespace test
