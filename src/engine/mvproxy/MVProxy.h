#pragma once

#include "engine/mvproxy/IMVDataExchange.h"
#include "engine/mvproxy/IMVProxyProfile.h"
#include "engine/mvproxy/StreamFactory.h"
#include "engine/net/http/HeaderList.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace communicate {
class HttpResponseOperator;
class Network;
}  // namespace communicate

class MVProxyLink;
class MVProxyRequest;
class MVSource;

/// The local HTTP proxy that serves music-video bytes from the download
/// engine: it turns a key (a video's file hash) into an address on the
/// network object's local listener (127.0.0.1 only) and answers the player's
/// plain and range requests for it from an `MVSource` over the download's
/// stream. Every address starts with a token drawn for this proxy, so that
/// any other process on this host, which reaches the listener as the player
/// does, can neither read a stream nor hold a connection the player needs.
/// "/status" lists the sources to requests that name the listener's own
/// address as their Host. Given a test video (`SetTestPage`),
/// "/testmv" answers an address that plays it through a remote-mode source,
/// which fetches it into a cache file; once such a source has failed, its
/// requests are sent to the remote address instead.
///
/// Thread contract: any thread. Requests, connection closes and the accept
/// check arrive on the HTTP client's lanes, several at once, `Pump` on the
/// network worker.
/// Lock order: a source's request lock, then the request lock, then a
/// source's stream lock; the source lock is taken last, around a source's
/// stream lock at most. The path and profile locks are never held with
/// another. Sources are ticked with none of these held.
class MVProxy : public IMVDataExchange, public IMVProxyProfile {
public:
    using StreamFactory = ::StreamFactory;

    /// Serves on `network`'s local listener until destroyed.
    explicit MVProxy(communicate::Network& network);
    ~MVProxy() override;
    MVProxy(const MVProxy&) = delete;
    MVProxy& operator=(const MVProxy&) = delete;

    /// The prefix of the User-Agent of the proxy's upstream requests.
    virtual void SetUserAgent(const std::string& prefix);
    /// "http://127.0.0.1:<port>/<token>/k/<key>.<extension>" (no "." for an empty
    /// extension; the key percent-encoded but for its slashes), or false and ""
    /// while no listener is up. The key's source
    /// (any letter case) takes `factory` and lets its stream go.
    virtual bool GetProxyUrl(const std::string& key, const std::string& extension, StreamFactory factory,
                             std::string& url);
    /// Makes "/testmv" answer with an address for `url` (an http:// address)
    /// cached in `folder`. Without it "/testmv" is not served.
    void SetTestPage(const std::string& url, const std::filesystem::path& folder);
    /// The address that plays `url` from `cachePath`: the path itself once
    /// the cache holds the whole file, else "http://127.0.0.1:<port>/<token>/mv/..."
    /// served by the remote-mode source keyed by `url` (any letter case),
    /// whose failures are forgotten. False and "" while no listener is up.
    bool GetProxyUrlForRemote(const std::string& url, const std::string& cachePath, std::string& address);

    /// `host` is the request's Host field.
    bool CanHandleRequest(const std::string& host, const std::string& target) const;
    bool HandleRequest(std::uint64_t connection, const std::string& target, const communicate::HeaderList& headers,
                       communicate::HttpResponseOperator* writer);
    void Pump();
    void OnConnectionClosed(std::uint64_t connection);
    /// The connection sent all it was given: its next piece goes at once.
    void OnDrained(std::uint64_t connection) { Serve(connection); }

    void OnRangeReady(std::uint64_t request, std::int64_t offset, std::int64_t length) override;
    void OnFileSize(std::uint64_t request, std::int64_t size) override;
    bool AddRequestHeaders(communicate::HeaderList* headers) override;
    /// Nothing in this system observes upstream bytes.
    void OnBytesReceived(std::uint64_t) override {}

protected:
    /// A proxy on no network: it serves nothing and makes no address. For
    /// stand-ins that replace the address calls.
    MVProxy();

private:
    void SendStatus(communicate::HttpResponseOperator& writer) const;
    void SendTestPage(communicate::HttpResponseOperator& writer);
    /// The first source whose key equals `key` in any letter case. Needs
    /// the source lock.
    MVSource* FindSourceLocked(const std::string& key) const;
    /// The path is registered for `source`; false and "" without a listener.
    bool RegisterPath(const std::string& path, MVSource& source, std::string& url);
    /// Writes the connection's next piece, if one is ready, and lets the
    /// request go once it is finished.
    void Serve(std::uint64_t connection);
    /// The request with this id, or null. Needs the request lock.
    MVProxyRequest* FindRequestLocked(std::uint64_t id);

    communicate::Network* const network_ = nullptr;
    MVProxyLink* link_ = nullptr;  // one reference held
    /// The first segment of every registered path.
    const std::string pathToken_;

    /// The id of the latest request; ids are never reused.
    std::atomic<std::uint64_t> lastRequestId_{0};

    mutable std::mutex sourceMutex_;
    std::map<std::string, std::unique_ptr<MVSource>> sources_;  // guarded by sourceMutex_; never removed

    std::mutex requestMutex_;
    // A source may still report on a request that has ended: sources know
    // a request by an id of its own that is never reused, so a late report
    // reaches nothing.
    std::map<std::uint64_t, std::unique_ptr<MVProxyRequest>> requests_;  // by connection; guarded by requestMutex_
    std::map<std::uint64_t, std::uint64_t> connectionOf_;  // request id → connection; guarded by requestMutex_

    mutable std::mutex pathMutex_;
    std::map<std::string, MVSource*> paths_;  // path → one of sources_; guarded by pathMutex_
    std::string testUrl_;                     // guarded by pathMutex_; empty: no test page
    std::filesystem::path testFolder_;        // guarded by pathMutex_

    std::mutex profileMutex_;
    std::string userAgent_;  // guarded by profileMutex_
};
