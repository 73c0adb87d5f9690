/*
 * Loads a file into memory and serves it over loopback TCP from one thread, a connection at a
 * time. The constructor binds and listens before it starts the thread, so a client can connect as
 * soon as the constructor returns. The thread polls, accepts, answers one request and closes the
 * connection. A shared stop flag ends the loop; it is looked at between polls, so no call has to
 * be interrupted.
 */
#include "CutShortServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace test {

CutShortServer::CutShortServer(const std::filesystem::path& file, std::size_t cutAt, bool saysClose, bool stalls)
    : cutAt_(cutAt), saysClose_(saysClose), stalls_(stalls) {
    std::ifstream in(file, std::ios::binary);
    content_.assign(std::istreambuf_iterator<char>(in), {});
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is zero, so the system picks a free one and getsockname writes it
    // back. On failure the thread is never started and the port stays 0.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

CutShortServer::~CutShortServer() {
    stop_ = true;
    // The thread polls the listener, so it must have ended before the listener is closed.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void CutShortServer::serve() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        while (stalls_ && !stop_) ::poll(nullptr, 0, 50);
        ::close(connection);
    }
}

void CutShortServer::answer(int connection) {
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, 2000) <= 0) return;
        const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        request.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t from = 0;
    const auto range = request.find("Range: bytes=");
    // The prefix is 13 characters long and stoul stops at the dash: "bytes=500-" gives 500.
    if (range != std::string::npos) from = std::stoul(request.substr(range + 13));
    const std::size_t total = content_.size();
    if (from > total) from = total;
    std::string head = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
    if (saysClose_) head += "Connection: close\r\n";
    head += "Content-Length: " + std::to_string(total - from) + "\r\n";
    if (from > 0) {
        head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(total - 1) + "/" +
                std::to_string(total) + "\r\n";
    }
    head += "\r\n";
    std::string reply = head;
    // With 1000 bytes, a cut at 400 and a start at 100, the header announces 900 bytes but 300
    // follow. From the cut onwards only the header is sent.
    if (from < cutAt_) reply += content_.substr(from, cutAt_ - from);
    for (std::size_t sent = 0; sent < reply.size();) {
        // MSG_NOSIGNAL turns a client that hung up into an error return; SIGPIPE would end the
        // test process.
        const ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace test
