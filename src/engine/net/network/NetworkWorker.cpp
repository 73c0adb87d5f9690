#include "engine/net/network/NetworkImpl.h"

#include "engine/net/common/ThreadWrapper.h"
#include "engine/net/dns/DNS.h"
#include "engine/net/http/HttpClient.h"
#include "engine/net/network/UdpPortSearch.h"
#include "engine/net/server/TServerGroup.h"
#include "engine/net/udp/UdpChannel.h"

#include <algorithm>

namespace communicate::detail {

namespace {

// The worker's wait grows by this step per quiet pass, up to five steps.
constexpr std::int32_t kWaitStepMs = 10;
constexpr std::int32_t kMaxWaitSteps = 5;

}  // namespace

bool Network::Start() {
    const std::lock_guard run(runMutex_);
    std::string serverList;
    {
        const std::lock_guard lock(configMutex_);
        serverList = config_.serverList;
    }
    {
        const std::lock_guard lock(partsMutex_);
        if (!groups_) {
            const DNS* dns = dns_.get();
            auto groups = std::make_shared<TServerGroup>([dns](const std::string& host, const std::string& address) {
                return dns->IsRecentAddress(host, address);
            });
            if (!serverList.empty()) groups->SetList(serverList, 0);
            groups_ = std::move(groups);
        }
    }
    // Taken so that a debug build reports a start from inside a handler.
    const std::lock_guard table(tableMutex_);
    if (!worker_) {
        running_ = true;
        worker_ = std::make_unique<common::ThreadWrapper>("Network");
        if (!worker_->Start([this] { Work(); })) {
            running_ = false;
            worker_.reset();
        }
    }
    return true;
}

bool Network::Stop(bool wait) {
    if (!wait) {
        http_->RequestStop();
        if (const std::shared_ptr<UdpChannel> channel = Channel()) channel->StopListener();
        return true;
    }
    const std::lock_guard run(runMutex_);
    running_ = false;
    started_ = false;
    event_.Set();
    if (!worker_) return false;
    // Joined first: a worker still opening its channels must not set them
    // after they were closed here.
    worker_->Stop();
    worker_.reset();
    started_ = false;
    http_->Stop();
    std::shared_ptr<UdpChannel> channel;
    {
        const std::lock_guard lock(partsMutex_);
        channel = std::move(channel_);
    }
    // Closed here, not by the last owner: a resolved send may still hold it.
    if (channel) channel->Close();
    return true;
}

void Network::Reset() {
    http_->ResetListener();
    if (const std::shared_ptr<UdpChannel> channel = Channel()) channel->Reset();
}

void Network::Wake() {
    http_->Wake();
    wake_ = true;
    event_.Set();
}

void Network::Work() {
    if (!Channel()) {
        std::shared_ptr<UdpChannel> channel = OpenUdpChannel();
        localPort_ = channel ? channel->GetPort() & 0xFFFF : 0;
        const std::lock_guard lock(partsMutex_);
        channel_ = std::move(channel);
    }
    http_->SetRecvCallback(this, &Network::OnHttpMessage);
    http_->Start();
    started_ = true;

    std::int32_t steps = 0;
    while (running_) {
        const std::optional<std::int32_t> nextExpiry = ExpirePending();
        const bool serving = PumpLocalServers();
        if (wake_.exchange(false)) {
            steps = 1;
        } else {
            steps = std::min(steps + 1, kMaxWaitSteps);
        }
        // Local servers are pumped on a cadence; otherwise only a request's
        // time-out is a deadline. New requests, new servers, wakes and the
        // stop all set the event.
        if (serving) {
            event_.WaitFor(steps * kWaitStepMs);
        } else if (nextExpiry) {
            event_.WaitFor(*nextExpiry);
        } else {
            event_.WaitUntilSet();
        }
    }
}

std::shared_ptr<UdpChannel> Network::OpenUdpChannel() {
    std::int32_t preferred = 0;
    {
        const std::lock_guard lock(configMutex_);
        preferred = config_.port;
    }
    for (const std::int32_t port : UdpPortCandidates(preferred)) {
        auto channel = std::make_shared<UdpChannel>(port);
        channel->SetRecvCallback(this, &Network::OnUdpPacket);
        channel->SetForwardPolicy(OnlyToTargets(forwardTargets_, IsForwardTargetAllowed));
        if (channel->Open()) return channel;
    }
    return nullptr;
}

}  // namespace communicate::detail
