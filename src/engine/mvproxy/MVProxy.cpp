#include "engine/mvproxy/MVProxy.h"

#include "engine/mvproxy/MVProxyLink.h"
#include "engine/mvproxy/MVProxyRequest.h"
#include "engine/mvproxy/MVSource.h"
#include "engine/mvproxy/RangeHeader.h"
#include "engine/net/common/StringFormat.h"
#include "engine/net/http/HttpResponseOperator.h"
#include "engine/net/network/Network.h"

#include <utility>
#include <vector>

namespace {

constexpr const char* kStatusPath = "/status";

}  // namespace

MVProxy::MVProxy() = default;

MVProxy::MVProxy(communicate::Network& network) : network_(&network), link_(new MVProxyLink(*this)) {
    link_->AddRef();
    network_->AddLocalServer(link_);
}

MVProxy::~MVProxy() {
    if (!link_) return;
    network_->RemoveLocalServer(link_);
    link_->Detach();
    link_->Release();
}

void MVProxy::SetUserAgent(const std::string& prefix) {
    const std::lock_guard lock(profileMutex_);
    userAgent_ = prefix;
}

bool MVProxy::GetProxyUrl(const std::string& key, const std::string& extension, StreamFactory factory,
                          std::string& url) {
    MVSource* source = nullptr;
    {
        const std::lock_guard lock(sourceMutex_);
        for (const auto& [stored, each] : sources_) {
            if (each->KeyEquals(key)) {
                source = each.get();
                break;
            }
        }
        // A path in another letter case still reaches the source it found.
        if (source) {
            source->SetStreamFactory(std::move(factory));
        } else {
            source = sources_.emplace(key, std::make_unique<MVSource>(key, std::move(factory), *this))
                         .first->second.get();
        }
    }
    const std::string local = network_ ? network_->GetLocalServerAddr() : std::string();
    url.clear();
    if (local.empty()) return false;
    const std::string path = "/k/" + key + (extension.empty() ? "" : "." + extension);
    {
        const std::lock_guard lock(pathMutex_);
        paths_[path] = source;
    }
    url = "http://" + local + path;
    return true;
}

bool MVProxy::CanHandleRequest(const std::string& target) const {
    if (target == kStatusPath) return true;
    const std::lock_guard lock(pathMutex_);
    return paths_.contains(target.substr(0, target.find('?')));
}

bool MVProxy::HandleRequest(std::uint64_t connection, const std::string& target,
                            const communicate::HeaderList& headers, communicate::HttpResponseOperator* writer) {
    if (!writer) return false;
    if (target == kStatusPath) {
        SendStatus(*writer);
        return true;
    }
    MVSource* source = nullptr;
    {
        const std::lock_guard lock(pathMutex_);
        const auto found = paths_.find(target.substr(0, target.find('?')));
        if (found == paths_.end()) return false;
        source = found->second;
    }
    const RangeRequest range = ParseRangeHeader(headers);
    MVSource* earlierSource = nullptr;
    {
        const std::lock_guard lock(requestMutex_);
        auto& slot = requests_[connection];
        // A reply that ended on this connection may not have been collected yet.
        if (slot) earlierSource = &slot->GetSource();
        slot = std::make_unique<MVProxyRequest>(*source, writer, range.start, range.end);
    }
    if (earlierSource) earlierSource->EndRequest(connection);
    source->AddRequest(connection, range.start, range.end);
    // The first piece goes out with the head rather than on the next pump.
    Serve(connection);
    return true;
}

void MVProxy::Serve(std::uint64_t connection) {
    MVSource* source = nullptr;
    {
        const std::lock_guard lock(requestMutex_);
        const auto found = requests_.find(connection);
        if (found == requests_.end()) return;
        MVProxyRequest& request = *found->second;
        request.SendMore(request.GetSource());
        if (!request.IsFinished()) return;
        source = &request.GetSource();
        requests_.erase(found);
    }
    source->EndRequest(connection);
}

void MVProxy::Pump() {
    std::vector<MVSource*> sources;
    {
        const std::lock_guard lock(sourceMutex_);
        for (const auto& [key, source] : sources_) sources.push_back(source.get());
    }
    for (MVSource* source : sources) source->Tick();

    std::vector<std::pair<MVSource*, std::uint64_t>> ended;
    bool sent = false;
    {
        const std::lock_guard lock(requestMutex_);
        for (auto it = requests_.begin(); it != requests_.end();) {
            MVProxyRequest& request = *it->second;
            sent = request.SendMore(request.GetSource()) || sent;
            if (!request.IsFinished()) {
                ++it;
                continue;
            }
            ended.emplace_back(&request.GetSource(), it->first);
            it = requests_.erase(it);
        }
    }
    for (const auto& [source, connection] : ended) source->EndRequest(connection);
    // Sent bytes keep the worker at its fast cadence, so a stream still
    // downloading is looked at again soon; while bytes are ready, the socket
    // itself asks for the next piece (`OnDrained`).
    if (sent && network_) network_->Wake();
}

void MVProxy::OnConnectionClosed(std::uint64_t connection) {
    MVSource* source = nullptr;
    {
        const std::lock_guard lock(requestMutex_);
        const auto found = requests_.find(connection);
        if (found == requests_.end()) return;
        source = &found->second->GetSource();
        requests_.erase(found);
    }
    source->EndRequest(connection);
}

void MVProxy::OnRangeReady(std::uint64_t connection, std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(requestMutex_);
    const auto found = requests_.find(connection);
    if (found == requests_.end()) return;
    if (offset < 0 || length < 0) {
        found->second->Fail(static_cast<std::int32_t>(length));
    } else {
        found->second->OnRangeReady(offset, length);
    }
}

void MVProxy::OnFileSize(std::uint64_t connection, std::int64_t size) {
    const std::lock_guard lock(requestMutex_);
    const auto found = requests_.find(connection);
    if (found != requests_.end()) found->second->SetFileSize(size);
}

bool MVProxy::AddRequestHeaders(communicate::HeaderList* headers) {
    if (!headers) return false;
    const std::lock_guard lock(profileMutex_);
    if (!userAgent_.empty()) {
        headers->emplace_back("User-Agent", userAgent_ + (network_ ? network_->GetUserAgentSuffix() : ""));
    }
    return true;
}

void MVProxy::SendStatus(communicate::HttpResponseOperator& writer) const {
    // Copied under the source lock and read without it: a source's request
    // lock comes before the source lock. Sources are never removed.
    std::vector<std::pair<std::string, const MVSource*>> sources;
    {
        const std::lock_guard lock(sourceMutex_);
        for (const auto& [key, source] : sources_) sources.emplace_back(key, source.get());
    }
    std::string text = common::StringFormat("mv source count: %d", static_cast<int>(sources.size()));
    for (const auto& [key, source] : sources) {
        text += "\r\n\r\nmv source key: " + key + "\r\n";
        text += common::StringFormat("status: %2d    size:%8lld/%8lld \r\nrequest count %d", source->GetState(),
                                     static_cast<long long>(source->GetContiguous()),
                                     static_cast<long long>(source->GetSize()),
                                     static_cast<int>(source->GetRequestCount()));
        text += "\r\nurl: " + source->GetUrl() + "\r\npath: " + source->GetCachePath();
    }
    writer.SendHead(200, static_cast<std::int64_t>(text.size()),
                    {{"Content-Type", "text/plain"}, {"Connection", "close"}});
    writer.WriteBody(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(text.size()));
    writer.WriteBody(nullptr, 0);
}
