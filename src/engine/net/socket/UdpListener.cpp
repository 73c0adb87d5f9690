/*
 * Runs one thread that polls an IPv4 and an IPv6 UDP socket plus a wake event, and hands each
 * ready socket to the owner's function, which has to do the reading. Every pass first lets the
 * socket pair be re-created if it is marked broken, then fetches the descriptors afresh, since
 * they may have changed. A stop sets the flag before the event, so a poll without timeout wakes
 * and finds it.
 */
#include "engine/net/socket/UdpListener.h"

#include "engine/net/address/TInAddr.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"
#include "engine/net/socket/UdpSocket.h"

#include <poll.h>

#include <cerrno>

namespace communicate::detail {

namespace {

constexpr int kBrokenWaitMs = 100;

}  // namespace

UdpListener::~UdpListener() { Stop(); }

void UdpListener::SetCallback(void* owner, ReadableFunc readable) {
    owner_ = owner;
    readable_ = readable;
}

bool UdpListener::Start(UdpSocket* socket) {
    if (!socket || running_) return false;
    socket_ = socket;
    // Set before the thread starts, because Run clears it when it ends.
    running_ = true;
    if (thread_.Start([this] { Run(); })) return true;
    running_ = false;
    socket_ = nullptr;
    return false;
}

void UdpListener::RequestStop() {
    if (!running_) return;
    stop_ = true;
    event_.Set();
}

void UdpListener::Stop() {
    stop_ = true;
    event_.Set();
    thread_.Stop();
    stop_ = false;
}

void UdpListener::Run() {
    while (!stop_) {
        socket_->CheckSocket();
        const int v4 = socket_->GetSocket4();
        const int v6 = socket_->GetSocket6();
        if (v4 < 0 || v6 < 0) {
            event_.Wait(kBrokenWaitMs);
            continue;
        }
        pollfd fds[3] = {{v4, POLLIN, 0}, {v6, POLLIN, 0}, {event_.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, -1);
        if (ready < 0) {
            const int error = errno;
            common::Log(common::StringFormat("udp select failed: %d", error), "", 0);
            if (error == ENOTCONN) {
                event_.Wait(kBrokenWaitMs);
                socket_->MarkBroken();
            }
            continue;
        }
        // Clearing is enough: the next pass reads the stop flag and broken mark itself.
        if (fds[2].revents != 0) event_.Clear();
        constexpr short kReady = POLLIN | POLLERR | POLLHUP;
        if (fds[0].revents & kReady && readable_) readable_(owner_, socket_, kFamilyIPv4);
        if (fds[1].revents & kReady && readable_) readable_(owner_, socket_, kFamilyIPv6);
    }
    socket_ = nullptr;
    running_ = false;
    stop_ = false;
}

}  // namespace communicate::detail
