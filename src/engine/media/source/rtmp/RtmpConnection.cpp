/*
 * Runs an RTMP session on one reusable librtmp object: `setup` parses the url, `connect` does TCP
 * and handshake, `startStream` handles messages until the server plays or redirects, and `read`
 * then delivers data. They must be called in that order. Failures leave a stage and a sub-code for
 * `errorResult`. `stop` works from another thread through a duplicate of the socket, guarded by
 * `socketLock_`, and so never touches the librtmp object.
 */
#include "engine/media/source/rtmp/RtmpConnection.h"

#include "engine/core/EngineLog.h"
#include "engine/media/source/rtmp/RtmpUrl.h"

extern "C" {
#include <librtmp/amf.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
}

#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace PlimoPlayer {

namespace {

// C0, C1 and S0, S1, S2: what a finished handshake has received.
constexpr std::uint64_t kHandshakeBytesIn = 1 + 1536 + 1536;
constexpr int kVideoChannel = 8;
constexpr int kVideoMessageStream = 1;

// Borrows the characters without copying, so they must outlive the result.
AVal text(const char* value) { return AVal{const_cast<char*>(value), static_cast<int>(std::strlen(value))}; }

// An AVal need not end in a zero byte, so the copy goes by its length.
std::string toString(const AVal& value) {
    return value.av_val != nullptr && value.av_len > 0 ? std::string(value.av_val, value.av_len) : std::string();
}

// Takes the first IPv4 address only, as the result is a `sockaddr_in`. No service name is looked
// up, so the port is filled in afterwards in network byte order.
bool resolve(const std::string& host, unsigned short port, sockaddr_in* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    std::memcpy(address, found->ai_addr, sizeof *address);
    freeaddrinfo(found);
    address->sin_port = htons(port);
    return true;
}

// The bytes a socket has received, 0 when the kernel does not say.
std::uint64_t bytesReceived(int socket) {
    // Zeroed first: an older kernel may fill only part of the structure, and the count then stays
    // 0.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (socket < 0 || getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    return info.tcpi_bytes_received;
}

}  // namespace

void RtmpConnection::RtmpFree::operator()(RTMP* rtmp) const { RTMP_Free(rtmp); }

RtmpConnection::RtmpConnection() : rtmp_(RTMP_Alloc()) {}

RtmpConnection::~RtmpConnection() { close(); }

bool RtmpConnection::setup(const std::string& url) {
    close();
    if (!rtmp_ || url.size() > kMaxRtmpUrlLength) return false;
    timedOut_ = false;
    stage_ = 0;
    subCode_ = 0;
    // librtmp's link fields point into this buffer, so it has to live as long as the connection.
    // The zero fill also ends the string, since `copy` writes no terminator.
    url_.fill(0);
    url.copy(url_.data(), url.size());
    RTMP_Init(rtmp_.get());
    // Set once the object is initialised, even if the url then proves unusable, so that `close`
    // knows there is something for librtmp to close.
    open_ = true;
    if (RTMP_SetupURL(rtmp_.get(), url_.data()) == 0) {
        fail(kUrlSetup, 0);
        return false;
    }
    return true;
}

bool RtmpConnection::connect() {
    RTMP* const r = rtmp_.get();
    // With a SOCKS proxy the TCP connection goes to the proxy, so its host and port are resolved
    // instead of the server's.
    const bool socks = r->Link.socksport != 0;
    sockaddr_in address{};
    errno = 0;
    if (!resolve(toString(socks ? r->Link.sockshost : r->Link.hostname), socks ? r->Link.socksport : r->Link.port,
                 &address)) {
        fail(kTcpConnect, 0);
        return false;
    }
    errno = 0;
    if (RTMP_Connect0(r, reinterpret_cast<sockaddr*>(&address)) == 0) {
        fail(kTcpConnect, errno);
        return false;
    }
    keepSocket();
    errno = 0;
    if (RTMP_Connect1(r, nullptr) == 0) {
        // Saved before any other call can change it. EAGAIN is how an expired socket time-out
        // shows up.
        const int error = errno;
        timedOut_ = RTMP_IsTimedout(r) != 0 || error == EAGAIN;
        const std::lock_guard lock(socketLock_);
        // librtmp may have closed its own socket by now, so the duplicate is asked. From 3073
        // received bytes on, the handshake was complete and the connect command failed; with 3072
        // the handshake itself did.
        fail(bytesReceived(socket_) >= kHandshakeBytesIn ? kConnectCommand : kHandshake, error);
        return false;
    }
    return true;
}

void RtmpConnection::keepSocket() {
    const std::lock_guard lock(socketLock_);
    // Shutting down the duplicate also ends the connection librtmp is waiting on. Holding a
    // descriptor of its own keeps `stop` from hitting a number that has been closed and reused.
    socket_ = ::dup(RTMP_Socket(rtmp_.get()));
    // Catches a `stop` that came before there was a socket. `stop` sets the flag before it takes
    // the lock, so either it finds the socket or this line finds the flag.
    if (stopped_ && socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

bool RtmpConnection::startStream(Redirect* redirect) {
    RTMP* const r = rtmp_.get();
    r->m_mediaChannel = 0;
    RTMPPacket packet{};
    while (r->m_bPlaying == 0 && RTMP_IsConnected(r) != 0 && !stopped_) {
        errno = 0;
        if (RTMP_ReadPacket(r, &packet) == 0) {
            const int error = errno;
            RTMP_Log(RTMP_LOGDEBUG, "RTMP_ERROR_CONNECT_STREAM_READ!");
            timedOut_ = RTMP_IsTimedout(r) != 0 || error == EAGAIN;
            fail(kStreamRead, error);
            RTMPPacket_Free(&packet);
            return false;
        }
        // A message can span several chunks, so a successful read need not complete one. Only
        // whole, non-empty messages are handled.
        if (!RTMPPacket_IsReady(&packet) || packet.m_nBodySize == 0) continue;
        const auto type = packet.m_packetType;
        if (type == RTMP_PACKET_TYPE_AUDIO || type == RTMP_PACKET_TYPE_VIDEO || type == RTMP_PACKET_TYPE_INFO) {
            RTMP_Log(RTMP_LOGWARNING, "Received FLV packet before play()! Ignoring.");
        } else if (type == RTMP_PACKET_TYPE_INVOKE && isRedirect(packet.m_body, packet.m_nBodySize, redirect)) {
            RTMPPacket_Free(&packet);
            return false;
        } else {
            // Answers the server's control messages and replies, and sets `m_bPlaying` once play
            // has started, which ends the loop.
            RTMP_ClientPacket(r, &packet);
        }
        RTMPPacket_Free(&packet);
    }
    if (r->m_bPlaying != 0) return true;
    // A stop is no failure and leaves the record as it is.
    if (!stopped_ && stage_ == 0) fail(kStreamSetup, 0);
    return false;
}

bool RtmpConnection::isRedirect(const char* body, std::uint32_t size, Redirect* redirect) const {
    AMFObject command{};
    if (AMF_Decode(&command, body, static_cast<int>(size), FALSE) < 0) return false;
    AVal method{};
    // The command is a list of unnamed values, so they are fetched by position: 0 is the method
    // name and 3 the object with the new address. Inside that object, index -1 means a search by
    // name.
    AMFProp_GetString(AMF_GetProp(&command, nullptr, 0), &method);
    const bool found = toString(method) == "onRedirect";
    if (found) {
        RTMP_Log(RTMP_LOGDEBUG, "onRedirect found!");
        AMFObject where{};
        AMFProp_GetObject(AMF_GetProp(&command, nullptr, 3), &where);
        const AVal hostName = text("HostIP");
        const AVal portName = text("HostPort");
        AVal host{};
        AMFProp_GetString(AMF_GetProp(&where, &hostName, -1), &host);
        if (host.av_len > 0) {
            // Must be a copy: the decoded strings point into the packet body, which the caller
            // frees.
            redirect->host = toString(host);
            const double port = AMFProp_GetNumber(AMF_GetProp(&where, &portName, -1));
            // AMF numbers are doubles, so the port is rounded: 0.5 becomes 1 and 65535.4 becomes
            // 65535. A value out of range, or NaN, leaves the caller's port unchanged.
            if (port >= 0.5 && port < 65535.5) redirect->port = static_cast<int>(std::lround(port));
            RTMP_Log(RTMP_LOGDEBUG, "HostIP [%s], HostPort[%d]", redirect->host.c_str(), redirect->port);
        }
    }
    AMF_Reset(&command);
    // A redirect without a host counts as none, and `startStream` then passes the message to
    // librtmp.
    return found && !redirect->host.empty();
}

int RtmpConnection::read(std::uint8_t* buffer, int length) {
    return RTMP_Read(rtmp_.get(), reinterpret_cast<char*>(buffer), length);
}

bool RtmpConnection::sendReceiveVideo(bool receive) {
    char frame[RTMP_MAX_HEADER_SIZE + 64];
    // librtmp writes the chunk header into the bytes just before the body, so that room must be
    // kept free. The body takes 15 + 9 + 1 + 2 = 27 of the 64 bytes after it.
    char* const body = frame + RTMP_MAX_HEADER_SIZE;
    char* const end = frame + sizeof frame;
    const AVal name = text("receiveVideo");
    char* at = AMF_EncodeString(body, end, &name);
    at = AMF_EncodeNumber(at, end, 0.0);
    *at++ = AMF_NULL;
    at = AMF_EncodeBoolean(at, end, receive ? TRUE : FALSE);

    RTMPPacket packet{};
    packet.m_nChannel = kVideoChannel;
    packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
    packet.m_packetType = RTMP_PACKET_TYPE_INVOKE;
    packet.m_nTimeStamp = 0;
    packet.m_nInfoField2 = kVideoMessageStream;
    packet.m_hasAbsTimestamp = 0;
    packet.m_body = body;
    packet.m_nBodySize = static_cast<std::uint32_t>(at - body);
    return RTMP_SendPacket(rtmp_.get(), &packet, TRUE) != 0;
}

void RtmpConnection::close() {
    {
        // Under the lock, so that `stop` cannot shut down a descriptor number that is being closed
        // here.
        const std::lock_guard lock(socketLock_);
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
    }
    if (open_) RTMP_Close(rtmp_.get());
    open_ = false;
}

void RtmpConnection::stop() {
    // `setup` does not clear this flag, so a stop also holds for a connection made afterwards.
    stopped_ = true;
    const std::lock_guard lock(socketLock_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void RtmpConnection::fail(Stage stage, int errorNumber) {
    stage_ = stage;
    // A failure without an errno is stored as 1, because a sub-code of 0 means that there was no
    // error.
    subCode_ = errorNumber != 0 ? errorNumber : 1;
}

// Stage 6 with sub-code 11, for example, gives -(393216 + 11) = -393227.
int RtmpConnection::errorResult() const { return -((stage_.load() << 16) | subCode_.load()); }

}  // namespace PlimoPlayer
