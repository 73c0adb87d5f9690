// The handlers of requests that reach the HTTP client's local listener.
#include "engine/net/http/HttpClient.h"
#include "engine/net/network/NetworkImpl.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace communicate::detail {

namespace {

constexpr std::int32_t kDefaultHttpPort = 80;

}  // namespace

bool Network::AddLocalServer(HttpResponseProcessor* processor) {
    if (!processor) return false;
    {
        const std::lock_guard lock(localMutex_);
        localServers_.emplace_back(processor);
    }
    // A worker with nothing to do sleeps without a time-out; servers are
    // pumped on its cadence from now on.
    event_.Set();
    return true;
}

bool Network::RemoveLocalServer(HttpResponseProcessor* processor) {
    // Released after the lock: the last reference deletes the handler.
    RefPtr<HttpResponseProcessor> removed;
    const std::lock_guard lock(localMutex_);
    const auto found = std::find_if(localServers_.begin(), localServers_.end(),
                                    [processor](const auto& listed) { return listed.get() == processor; });
    if (found == localServers_.end()) return false;
    removed = std::move(*found);
    localServers_.erase(found);
    return true;
}

std::string Network::GetLocalServerAddr() const {
    while (running_ && !started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::int32_t port = http_->GetListenPort();
    if (port == 0) return {};
    if (port == kDefaultHttpPort) return "127.0.0.1";
    return "127.0.0.1:" + std::to_string(port);
}

bool Network::PumpLocalServers() {
    std::vector<RefPtr<HttpResponseProcessor>> listed;
    {
        const std::lock_guard lock(localMutex_);
        listed = localServers_;
    }
    for (const RefPtr<HttpResponseProcessor>& processor : listed) processor->OnPump();
    return !listed.empty();
}

void Network::DispatchLocalRequest(std::int64_t linkId, const std::string& host, const std::string& path) {
    RefPtr<HttpResponseProcessor> chosen;
    {
        const std::lock_guard lock(localMutex_);
        const auto found = std::find_if(localServers_.begin(), localServers_.end(),
                                        [&](const auto& listed) { return listed->Accepts(host, path); });
        if (found != localServers_.end()) chosen = *found;
    }
    // None binds nothing and answers 404.
    http_->AttachResponder(linkId, chosen.get());
}

}  // namespace communicate::detail
