/*
 * Lets a player fetch videos over the local HTTP server while MVSource objects supply the bytes.
 * GetProxyUrl and GetProxyUrlForRemote find or create a source and register a path for it;
 * HandleRequest looks the path up and opens one MVProxyRequest per connection, and Serve and Pump
 * send what is ready until the request ends. Sources report back by request id through
 * OnRangeReady and OnFileSize. Sources, paths, requests and the user agent each have their own
 * mutex, and no function here takes a second of them while holding one.
 */
#include "engine/mvproxy/MVProxy.h"

#include "engine/mvproxy/MVProxyLink.h"
#include "engine/mvproxy/MVProxyRequest.h"
#include "engine/mvproxy/MVSource.h"
#include "engine/mvproxy/RangeHeader.h"
#include "engine/mvproxy/RemoteAddress.h"
#include "engine/net/common/FileSystem.h"
#include "engine/net/common/StringFormat.h"
#include "engine/net/http/HttpResponseOperator.h"
#include "engine/net/network/Network.h"

#include <cctype>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr const char* kStatusPath = "/status";
constexpr const char* kTestPath = "/testmv";
constexpr std::int32_t kFailedSourceStatus = 502;
constexpr std::int32_t kNoTestAddressStatus = 503;
constexpr int kPathTokenWords = 4;

// 128 random bits in hex.
std::string MakePathToken() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < kPathTokenWords; ++i) token += common::StringFormat("%08x", static_cast<unsigned>(device()));
    return token;
}

// A key that is a file path may hold spaces and other bytes a request line
// cannot carry; a hash passes unchanged.
std::string PathEncode(const std::string& key) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        // The test against 0x80 keeps the locale from counting high bytes as letters. A '%'
        // becomes "%25", so two keys never encode alike, and a '?' becomes "%3F", so a key's own
        // question mark is not taken for the start of a query in the lookups.
        if ((byte < 0x80 && std::isalnum(byte)) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0x0F]);
        }
    }
    return out;
}

}  // namespace

MVProxy::MVProxy() = default;

MVProxy::MVProxy(communicate::Network& network)
    : network_(&network), link_(new MVProxyLink(*this)), pathToken_(MakePathToken()) {
    // This reference is the proxy's own; the destructor gives it back after RemoveLocalServer and
    // Detach.
    link_->AddRef();
    network_->AddLocalServer(link_);
}

MVProxy::~MVProxy() {
    if (link_) {
        network_->RemoveLocalServer(link_);
        link_->Detach();
        link_->Release();
    }
    // A source's upstream replies report to the requests on the HTTP
    // client's threads until the source removes them, so the sources go
    // first: members would drop the requests before them.
    std::map<std::string, std::unique_ptr<MVSource>> sources;
    {
        const std::lock_guard lock(sourceMutex_);
        sources.swap(sources_);
    }
    sources.clear();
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
        source = FindSourceLocked(key);
        // A path in another letter case still reaches the source it found.
        if (source) {
            source->SetStreamFactory(std::move(factory));
        } else {
            // The map drops no entry before the destructor runs, so this pointer can be kept in
            // paths_ and in requests after the lock is released.
            source =
                sources_.emplace(key, std::make_unique<MVSource>(key, std::move(factory), *this)).first->second.get();
        }
    }
    // Key "a b" with extension "mp4" gives "/k/a%20b.mp4". The extension goes in unencoded, so it
    // must already be fit for a request line.
    return RegisterPath("/k/" + PathEncode(key) + (extension.empty() ? "" : "." + extension), *source, url);
}

MVSource* MVProxy::FindSourceLocked(const std::string& key) const {
    // Each source is asked in turn, since KeyEquals may match a key that an exact lookup in the
    // map would miss.
    for (const auto& [stored, each] : sources_) {
        if (each->KeyEquals(key)) return each.get();
    }
    return nullptr;
}

bool MVProxy::RegisterPath(const std::string& path, MVSource& source, std::string& url) {
    const std::string local = network_ ? network_->GetLocalServerAddr() : std::string();
    url.clear();
    // Without a network or a local address the result is false, with the url left empty and
    // nothing registered.
    if (local.empty()) return false;
    // The table holds the path exactly as it is handed out, token and percent signs included; a
    // lookup decodes nothing. Registering a path again points it at the source given last.
    const std::string routed = "/" + pathToken_ + path;
    {
        const std::lock_guard lock(pathMutex_);
        paths_[routed] = &source;
    }
    url = "http://" + local + routed;
    return true;
}

void MVProxy::SetTestPage(const std::string& url, const std::filesystem::path& folder) {
    const std::lock_guard lock(pathMutex_);
    testUrl_ = url;
    testFolder_ = folder;
}

bool MVProxy::GetProxyUrlForRemote(const std::string& url, const std::string& cachePath, std::string& address) {
    address.clear();
    if (!network_) return false;
    MVSource* source = nullptr;
    {
        const std::lock_guard lock(sourceMutex_);
        source = FindSourceLocked(url);
        if (source) {
            // The cachePath argument counts only for a new source; one that was found is not given
            // it.
            source->SetUrl(url);
        } else {
            source = sources_.emplace(url, std::make_unique<MVSource>(*network_, url, url, cachePath, *this, *this))
                         .first->second.get();
        }
    }
    // True does not always mean an http address: a complete file is answered with its own path and
    // gets no proxy path here.
    if (source->IsComplete()) {
        address = source->GetCachePath();
        return true;
    }
    source->ResetState();
    return RegisterPath(RemoteProxyPath(url), *source, address);
}

// HandleRequest repeats neither the host test nor the check for a test url, so this has to be
// asked first. "/status" and "/testmv" match only as whole targets; other paths are looked up
// without their query.
bool MVProxy::CanHandleRequest(const std::string& host, const std::string& target) const {
    // Else a web page whose host name was rebound to this address could
    // read the sources.
    if (target == kStatusPath) return network_ && host == network_->GetLocalServerAddr();
    const std::lock_guard lock(pathMutex_);
    if (target == kTestPath) return !testUrl_.empty();
    return paths_.contains(target.substr(0, target.find('?')));
}

bool MVProxy::HandleRequest(std::uint64_t connection, const std::string& target, const communicate::HeaderList& headers,
                            communicate::HttpResponseOperator* writer) {
    if (!writer) return false;
    if (target == kTestPath) {
        SendTestPage(*writer);
        return true;
    }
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
    const std::string remote = source->GetUrl();
    // A failed source opens no request: the player is sent to the remote address, or gets status
    // 502 with no body when there is none.
    if (source->IsFailed()) {
        if (remote.empty()) {
            writer->SendHead(kFailedSourceStatus, 0, {});
        } else {
            SendRedirect(*writer, remote);
        }
        return true;
    }
    const RangeRequest range = ParseRangeHeader(headers);
    const std::uint64_t id = ++lastRequestId_;
    auto request = std::make_unique<MVProxyRequest>(id, *source, remote, writer, range.start, range.end);
    if (source->HasCachedData()) request->ForbidRedirect();
    MVSource* earlierSource = nullptr;
    std::uint64_t earlierId = 0;
    {
        const std::lock_guard lock(requestMutex_);
        // There is one slot per connection. The assignment below destroys the earlier request, so
        // its source and id are read first; without its entry in connectionOf_, late reports for
        // it find nothing.
        auto& slot = requests_[connection];
        // A reply that ended on this connection may not have been collected yet.
        if (slot) {
            earlierSource = &slot->GetSource();
            earlierId = slot->GetId();
            connectionOf_.erase(earlierId);
        }
        slot = std::move(request);
        connectionOf_[id] = connection;
    }
    // Both calls into the sources come after requestMutex_ is released, because a source's reports
    // take that mutex, and after the new request is in the table, so that a report made at once
    // finds it.
    if (earlierSource) earlierSource->EndRequest(earlierId);
    source->AddRequest(id, range.start, range.end);
    // The first piece goes out with the head rather than on the next pump.
    Serve(connection);
    return true;
}

// Goes from id to connection to request; null means the request has ended or was replaced. The
// caller holds requestMutex_ and keeps it for as long as it uses the pointer.
MVProxyRequest* MVProxy::FindRequestLocked(std::uint64_t id) {
    const auto connection = connectionOf_.find(id);
    if (connection == connectionOf_.end()) return nullptr;
    const auto found = requests_.find(connection->second);
    return found == requests_.end() ? nullptr : found->second.get();
}

void MVProxy::Serve(std::uint64_t connection) {
    MVSource* source = nullptr;
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(requestMutex_);
        const auto found = requests_.find(connection);
        if (found == requests_.end()) return;
        MVProxyRequest& request = *found->second;
        request.SendMore(request.GetSource());
        if (!request.IsFinished()) return;
        // Copied out before erase destroys the request; EndRequest then runs without the lock.
        source = &request.GetSource();
        id = request.GetId();
        connectionOf_.erase(id);
        requests_.erase(found);
    }
    source->EndRequest(id);
}

void MVProxy::Pump() {
    std::vector<MVSource*> sources;
    {
        const std::lock_guard lock(sourceMutex_);
        for (const auto& [key, source] : sources_) sources.push_back(source.get());
    }
    // The copied pointers let Tick run without sourceMutex_, so sources can be added meanwhile;
    // one added now waits for the next pump.
    for (MVSource* source : sources) source->Tick();

    std::vector<std::pair<MVSource*, std::uint64_t>> ended;
    bool sent = false;
    {
        const std::lock_guard lock(requestMutex_);
        for (auto it = requests_.begin(); it != requests_.end();) {
            MVProxyRequest& request = *it->second;
            // SendMore stands left of the ||, so every request gets its turn even once sent is
            // true.
            sent = request.SendMore(request.GetSource()) || sent;
            if (!request.IsFinished()) {
                ++it;
                continue;
            }
            ended.emplace_back(&request.GetSource(), request.GetId());
            connectionOf_.erase(request.GetId());
            it = requests_.erase(it);
        }
    }
    for (const auto& [source, id] : ended) source->EndRequest(id);
    // Sent bytes keep the worker at its fast cadence, so a stream still
    // downloading is looked at again soon; while bytes are ready, the socket
    // itself asks for the next piece (`OnDrained`).
    if (sent && network_) network_->Wake();
}

void MVProxy::OnConnectionClosed(std::uint64_t connection) {
    MVSource* source = nullptr;
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(requestMutex_);
        const auto found = requests_.find(connection);
        // A request that Serve or Pump already finished is no longer in the table, so its source
        // is not told of the end twice.
        if (found == requests_.end()) return;
        source = &found->second->GetSource();
        id = found->second->GetId();
        connectionOf_.erase(id);
        requests_.erase(found);
    }
    source->EndRequest(id);
}

void MVProxy::OnRangeReady(std::uint64_t request, std::int64_t offset, std::int64_t length) {
    // The mutex is held past the lookup so that no other thread can destroy the request while it
    // takes in the report. Offset -1 with length 404 becomes Fail(404).
    const std::lock_guard lock(requestMutex_);
    MVProxyRequest* found = FindRequestLocked(request);
    if (!found) return;
    if (offset < 0 || length < 0) {
        found->Fail(static_cast<std::int32_t>(length));
    } else {
        found->OnRangeReady(offset, length);
    }
}

void MVProxy::OnFileSize(std::uint64_t request, std::int64_t size) {
    const std::lock_guard lock(requestMutex_);
    if (MVProxyRequest* found = FindRequestLocked(request)) found->SetFileSize(size);
}

bool MVProxy::AddRequestHeaders(communicate::HeaderList* headers) {
    if (!headers) return false;
    const std::lock_guard lock(profileMutex_);
    // An empty prefix adds no header and still counts as success.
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
        text += common::StringFormat(
            "status: %2d    size:%8lld/%8lld \r\nrequest count %d", static_cast<int>(source->GetState()),
            static_cast<long long>(source->GetContiguous()), static_cast<long long>(source->GetSize()),
            static_cast<int>(source->GetRequestCount()));
        text += "\r\nurl: " + source->GetUrl() + "\r\npath: " + source->GetCachePath();
    }
    writer.SendHead(200, static_cast<std::int64_t>(text.size()),
                    {{"Content-Type", "text/plain"}, {"Connection", "close"}});
    writer.WriteBody(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(text.size()));
    writer.WriteBody(nullptr, 0);
}

void MVProxy::SendTestPage(communicate::HttpResponseOperator& writer) {
    std::string url;
    std::filesystem::path folder;
    {
        // Both are copied so that pathMutex_ is free again: GetProxyUrlForRemote locks it further
        // down, in RegisterPath.
        const std::lock_guard lock(pathMutex_);
        url = testUrl_;
        folder = testFolder_;
    }
    // A folder that cannot be made fails the first download, which sends
    // the player to the remote address.
    common::CreateDirectories(folder.string());
    std::string address;
    if (!GetProxyUrlForRemote(url, (folder / FileNameFromUrl(url)).string(), address)) {
        // An answer all the same: a declined request would hang until the
        // connection's idle time-out.
        writer.SendHead(kNoTestAddressStatus, 0, {});
        return;
    }
    // The body is the address alone on a line; once the file is complete, that is its cache path
    // instead of an http address.
    address += "\r\n";
    writer.SendHead(200, -1, {{"Content-Type", "text/plain"}, {"Connection", "close"}});
    writer.WriteBody(reinterpret_cast<const std::uint8_t*>(address.data()), static_cast<std::int32_t>(address.size()));
    writer.WriteBody(nullptr, 0);
}
