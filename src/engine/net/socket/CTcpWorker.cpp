#include "engine/net/socket/CTcpWorker.h"

#include "engine/net/common/TickCount.h"
#include "engine/net/socket/CTcpConnection.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>

namespace communicate::detail {

namespace {

constexpr std::uint32_t kTickMs = 200;
constexpr int kRelistenPauseMs = 100;
constexpr int kAcceptsPerPass = 64;

}  // namespace

CTcpWorker::CTcpWorker(std::size_t maxConnections) : maxConnections_(maxConnections) {}

CTcpWorker::~CTcpWorker() { Stop(); }

void CTcpWorker::SetCallback(void* owner, EventCallback callback) {
    owner_ = owner;
    callback_ = callback;
}

void CTcpWorker::SetListener(CTcpListener* listener, void* owner, CTcpListener::AcceptCallback callback) {
    listener_ = listener;
    acceptOwner_ = owner;
    acceptCallback_ = callback;
}

bool CTcpWorker::Start() {
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    return thread_.Start([this] { Run(); });
}

bool CTcpWorker::Add(CTcpConnection* connection) {
    if (!connection) return false;
    std::lock_guard lock(mutex_);
    // Once stopped nobody would let go of it again before its owner frees it.
    if (stop_ || held_ >= maxConnections_) return false;
    ++held_;
    connection->SetInTable(true);
    newConnections_.push_back(connection);
    // A worker holding nothing sleeps until it is woken; on its own thread
    // (an accept, a redirect) it takes the connection in its next pass.
    if (std::this_thread::get_id() != runner_.load()) wakeFd_.Set();
    return true;
}

void CTcpWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeFd_.Set();
    thread_.Stop();
    std::lock_guard lock(mutex_);
    for (CTcpConnection* connection : newConnections_) connection->SetInTable(false);
    newConnections_.clear();
    for (auto& [serial, connection] : table_) connection->SetInTable(false);
    table_.clear();
    held_ = 0;
}

void CTcpWorker::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeFd_.Set();
}

void CTcpWorker::Wake() {
    wake_ = true;
    // The worker reads the flag before its next wait, which then does not sleep.
    if (std::this_thread::get_id() != runner_.load()) wakeFd_.Set();
}

void CTcpWorker::Relisten() {
    relisten_ = true;
    wakeFd_.Set();
}

void CTcpWorker::AcceptWaiting() {
    for (int accepts = 0; accepts < kAcceptsPerPass; ++accepts) {
        int socket = -1;
        TInAddr peer;
        std::int32_t port = 0;
        switch (listener_->Accept(socket, peer, port)) {
            case CTcpListener::AcceptStatus::kAccepted: acceptCallback_(acceptOwner_, socket, peer, port); break;
            case CTcpListener::AcceptStatus::kNoneWaiting: return;
            case CTcpListener::AcceptStatus::kFailed: listenState_ = ListenState::kPaused; return;
            case CTcpListener::AcceptStatus::kBroken: listenState_ = ListenState::kBroken; return;
        }
    }
}

void CTcpWorker::Report(CTcpConnection* connection, std::int32_t event, std::int32_t value) {
    if (callback_) callback_(owner_, connection, event, value);
}

void CTcpWorker::TakeNewConnections() {
    std::vector<CTcpConnection*> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(newConnections_);
    }
    for (CTcpConnection* connection : taken) table_[connection->GetSerial()] = connection;
}

void CTcpWorker::Leave(std::uint32_t serial) {
    const auto found = table_.find(serial);
    if (found == table_.end()) return;
    CTcpConnection* connection = found->second;
    table_.erase(found);
    --held_;
    tickOwed_ = true;
    // Last: from here on the owner may free it.
    connection->SetInTable(false);
}

void CTcpWorker::Process(CTcpConnection* connection, short revents) {
    bool connectFailed = false;
    // As select does, an error or hang-up counts as ready both ways.
    const bool writable = (revents & (POLLOUT | POLLERR | POLLHUP)) && connection->WantsWrite();
    const bool readable = (revents & (POLLIN | POLLERR | POLLHUP)) && !connection->IsReadShut();
    if (writable) {
        if (connection->IsConnected()) {
            connection->ClearWantWrite();
            Report(connection, kWritable, 0);
        } else {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(connection->GetSocket(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = 1;
            if (error == 0) connection->MarkConnected();
            Report(connection, kConnectResult, error);
            if (error == 0) {
                connection->ClearWantWrite();
                Report(connection, kWritable, 0);
            } else {
                connectFailed = true;
            }
        }
    }
    if (readable && !connectFailed) Report(connection, kReadable, 0);
    if (connectFailed) Leave(connection->GetSerial());
}

void CTcpWorker::Run() {
    runner_ = std::this_thread::get_id();
    // sendfile has no MSG_NOSIGNAL: a reader that went away must give EPIPE
    // on this thread, not a SIGPIPE that ends the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::uint32_t lastTick = common::GetTickCount();
    std::vector<pollfd> fds;
    std::vector<std::uint32_t> polled;
    while (!stop_) {
        if (listener_ && (relisten_.exchange(false) || listenState_ == ListenState::kBroken)) {
            listenState_ = listener_->Listen() ? ListenState::kListening : ListenState::kBroken;
        }
        // Taken before the poll: connections added during the last pass
        // from this thread set no wake.
        TakeNewConnections();
        // Slot 0 is the wake descriptor, then the listening socket when it
        // is polled; the rest follow `polled`.
        fds.assign(1, pollfd{wakeFd_.Get(), POLLIN, 0});
        const bool listening = listener_ && listenState_ == ListenState::kListening && listener_->IsListening();
        if (listening) fds.push_back({listener_->GetSocket(), POLLIN, 0});
        const std::size_t firstConnection = fds.size();
        polled.clear();
        for (const auto& [serial, connection] : table_) {
            short events = 0;
            if (!connection->IsReadShut() && !connection->IsReadPaused()) events |= POLLIN;
            if (connection->WantsWrite()) events |= POLLOUT;
            if (events == 0 || connection->GetSocket() < 0) continue;
            fds.push_back({connection->GetSocket(), events, 0});
            polled.push_back(serial);
        }
        const std::uint32_t sinceTick = common::GetTickCount() - lastTick;
        int timeout = static_cast<int>(kTickMs - std::min(sinceTick, kTickMs));
        if (wake_) {
            timeout = 0;
        } else if (listenState_ == ListenState::kBroken) {
            timeout = std::min(timeout, kRelistenPauseMs);
        } else if (table_.empty() && listenState_ != ListenState::kPaused) {
            timeout = -1;
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (stop_) break;
        if (ready > 0 && fds[0].revents != 0) wakeFd_.Clear();

        for (std::size_t i = firstConnection; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const auto found = table_.find(polled[i - firstConnection]);
            if (found != table_.end()) Process(found->second, fds[i].revents);
        }
        std::vector<std::uint32_t> leaving;
        for (const auto& [serial, connection] : table_) {
            if (connection->ShouldClose()) leaving.push_back(serial);
        }
        for (const std::uint32_t serial : leaving) Leave(serial);
        // After the leaving: the count of held connections, by which the
        // accept callback may choose where a new one goes, is then current.
        if (ready > 0 && listening && fds[1].revents != 0) AcceptWaiting();

        const std::uint32_t now = common::GetTickCount();
        // A connection that left is ended by its owner at the tick, so it is
        // not kept open for a whole tick after its peer is done with it.
        if (wake_ || tickOwed_ || now - lastTick >= kTickMs) {
            wake_ = false;
            tickOwed_ = false;
            if (listenState_ == ListenState::kPaused) listenState_ = ListenState::kListening;
            Report(nullptr, kTick, 0);
            lastTick = now;
        }
    }
}

}  // namespace communicate::detail
