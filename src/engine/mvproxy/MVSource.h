#pragma once

#include "engine/download/protocol/HttpStreamReplyHelper.h"
#include "engine/download/stream/RangeSet.h"
#include "engine/mvproxy/IFileRead.h"
#include "engine/mvproxy/IMVDataExchange.h"
#include "engine/mvproxy/IMVProxyProfile.h"
#include "engine/mvproxy/RangeFetch.h"
#include "engine/mvproxy/SourceRequest.h"
#include "engine/mvproxy/StreamFactory.h"
#include "engine/net/common/File.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace communicate {
class Network;
}

/// The bytes behind one key of the video proxy. It collects the proxy's
/// requests for the key, reports to the proxy what each may send, and reads
/// those bytes for it. Its mode is fixed when it is made:
///
/// - stream mode: the bytes come from a download-engine stream that a
///   `StreamFactory` hands over once the key has a request to serve. An idle
///   source lets its stream go, so a video nobody reads holds no engine
///   stream.
/// - remote mode: the source fetches a remote address itself, by ranges,
///   into a cache file whose side file (".info") records what it holds, so
///   a later run resumes from it. Failures back off, 5 s longer each time;
///   after ten the source has failed and the proxy sends the player to the
///   remote address instead.
///
/// Thread contract: `Tick` on the network worker, `AddRequest` on the HTTP
/// client's lanes, `Read` on the worker inside the proxy's request lock,
/// `EndRequest` on any of them, reply operations on the HTTP client's threads
/// under the reply registry's mutex. Lock order: the reply registry, then
/// the request lock, then the proxy's request lock, then the stream lock,
/// then the fetch lock; the stream lock is never held while the request
/// lock is taken, and the factory, the proxy and the network are called
/// with neither the stream nor the fetch lock held.
class MVSource final : public engine::HttpStreamReplyHelper, public IFileRead {
public:
    static constexpr std::uint32_t kIdleWithFactoryMs = 1'800'000;
    static constexpr std::uint32_t kIdleWithoutFactoryMs = 120'000;
    static constexpr std::int32_t kFailureLimit = 10;
    static constexpr std::uint32_t kBackOffStepMs = 5000;
    static constexpr std::uint32_t kInfoIntervalMs = 3000;
    /// How far ahead a running download counts as reaching a byte.
    static constexpr std::int64_t kReachBytes = 51200;

    /// What the status page shows of a remote source.
    enum class State : std::int32_t {
        kNormal = 1,
        kCacheUnopenable = 3,
        kSizeMismatch = 4,
        kFailed = 5,
    };

    /// Stream mode.
    MVSource(std::string key, StreamFactory factory, IMVDataExchange& proxy);
    /// Remote mode: `url` is fetched into `cachePath` with `profile`'s
    /// request headers.
    MVSource(communicate::Network& network, std::string url, std::string key, std::string cachePath,
             IMVDataExchange& proxy, IMVProxyProfile& profile);
    ~MVSource() override;

    /// Lets the held stream go at once and takes the new factory, which the
    /// next tick asks.
    void SetStreamFactory(StreamFactory factory);
    /// `id` is the proxy's for the request, never given to another.
    void AddRequest(std::uint64_t id, std::int64_t start = -1, std::int64_t end = -1);
    /// The proxy request finished or its connection closed.
    void EndRequest(std::uint64_t id);
    void Tick();
    std::int32_t Read(std::int64_t offset, std::uint8_t* buffer, std::int32_t length) override;
    plat::FileSpan Share(std::int64_t offset, std::int32_t length) override;

    bool KeyEquals(const std::string& text) const;
    const std::string& GetKey() const { return key_; }
    /// The upstream address; stream sources have none.
    std::string GetUrl() const;
    /// Replaces the upstream address when it differs.
    void SetUrl(const std::string& url);
    /// Empty in stream mode.
    const std::string& GetCachePath() const { return cachePath_; }
    State GetState() const { return state_.load(); }
    /// Downloaded bytes from offset 0 of the cache file: a stream source keeps none.
    std::int64_t GetContiguous() const { return contiguous_.load(); }
    std::int64_t GetSize() const { return size_.load(); }
    std::size_t GetRequestCount() const;
    /// The cache file holds downloaded bytes.
    bool HasCachedData() const;
    /// Ten failures counted: new requests are refused until `ResetState`.
    bool IsFailed() const;
    /// The cache on disk holds the whole file.
    bool IsComplete();
    /// The normal state and no failures, for a fresh start.
    void ResetState();

protected:
    std::int32_t OnReplyData(std::int64_t position, const std::uint8_t* data, std::int32_t length,
                             std::int64_t totalLength, std::int64_t requestId, std::int64_t key, bool& remove) override;
    std::int32_t OnReplyHead(std::int64_t requestId, std::int32_t clientError, std::int32_t status,
                             std::int64_t contentLength, std::int64_t totalLength,
                             const communicate::HeaderList& headers, const communicate::TextList& hostAndAddress,
                             std::int64_t key, bool& remove) override;
    void OnReplyClose(std::int64_t key) override;
    void OnRequestHeaders(std::int64_t requestId, const std::string& url, communicate::HeaderList& headers,
                          const communicate::TextList& hostAndAddress, std::int64_t key) override;

private:
    enum class Mode { kStream, kRemote };
    enum class Jump { kNo, kYes };

    static constexpr std::int64_t kBadGateway = 502;
    static constexpr std::int64_t kRangeNotSatisfiable = 416;

    struct Poll {
        bool failed = false;
        bool changed = false;
        std::int64_t newSize = 0;
    };
    struct Noted {
        std::uint64_t id;
        std::int64_t offset;
        std::int64_t length;
    };

    void Queue(std::unique_ptr<SourceRequest> request);
    Poll PollStream();
    std::vector<std::unique_ptr<SourceRequest>> TakeWaiting();
    void NotifyFileSize();
    void ReportGrowth(std::int64_t size);
    /// offset < 0: every pending request fails with status `value`;
    /// otherwise `value` bytes from `offset` are ready.
    void NotifyRange(std::int64_t offset, std::int64_t value);
    void TimeIdle();

    // Remote mode.
    void QueueRemote(std::unique_ptr<SourceRequest> request);
    /// The request's last byte as far as the size tells; -1 while unknown.
    std::int64_t LastWanted(const SourceRequest& request) const;
    /// Adopts the cache file and its side file when they agree; `touch`
    /// keeps the file open as the cache and marks it used now.
    bool LoadFromCache(bool touch);
    void Schedule();
    bool CanStartFetch();
    /// The next (start, end) to download; (-1, -1) is the whole file.
    std::optional<std::pair<std::int64_t, std::int64_t>> FindNextGap();
    /// A running download reaches `offset` soon. Needs the fetch lock.
    bool IsGapCovered(std::int64_t offset) const;
    void StartFetch(std::int64_t start, std::int64_t end);
    void RemoveFetch(std::uint64_t id);
    bool IsFetchUseful(std::int64_t first, std::int64_t position, std::int64_t last) const;
    void AddFailure(Jump jump);
    /// Ends a download that failed at its head.
    std::int32_t EndFetch(std::uint64_t id, Jump jump, bool& remove);
    /// Needs the stream lock.
    bool OpenCacheForWriting();
    /// Needs the stream lock. False when the bytes did not reach the file.
    bool WriteData(std::int64_t position, const std::uint8_t* data, std::int32_t length);
    /// Needs the stream lock.
    void WriteInfo();
    /// Needs the stream lock.
    void CloseFile();
    void TickRemote();
    std::int32_t ReadRemote(std::int64_t offset, std::uint8_t* buffer, std::int32_t length);
    plat::FileSpan ShareRemote(std::int64_t offset, std::int32_t length);
    /// Needs the stream lock. Makes `file` the cache file.
    void AdoptCacheFile(std::unique_ptr<common::File> file);

    const Mode mode_;
    communicate::Network* const network_ = nullptr;
    IMVProxyProfile* const profile_ = nullptr;
    const std::string key_;
    const std::string cachePath_;
    IMVDataExchange& proxy_;
    std::atomic<std::int64_t> size_{0};
    std::atomic<State> state_{State::kNormal};
    std::atomic<std::int64_t> contiguous_{0};  // written under streamMutex_

    mutable std::mutex addressMutex_;
    std::string url_;  // guarded by addressMutex_

    mutable std::mutex streamMutex_;
    StreamFactory factory_;                                  // guarded by streamMutex_
    std::uint64_t factoryGeneration_ = 0;                    // guarded by streamMutex_
    engine::StreamAutoPtr<engine::NetStreamObject> stream_;  // guarded by streamMutex_
    std::vector<std::int64_t> readEnds_;                     // guarded by streamMutex_
    std::uint32_t idleStart_ = 0;                            // guarded by streamMutex_; 0: not running
    std::uint32_t idleTimeout_ = 0;                          // guarded by streamMutex_
    std::unique_ptr<common::File> cacheFile_;                // guarded by streamMutex_
    plat::SharedFileDescriptor cacheReader_;                 // guarded by streamMutex_; the same file, to share
    engine::RangeSet downloaded_;                            // guarded by streamMutex_
    std::uint32_t infoStart_ = 0;                            // guarded by streamMutex_; 0: no write due

    mutable std::mutex requestMutex_;
    std::map<std::uint64_t, std::unique_ptr<SourceRequest>> pending_;  // guarded by requestMutex_
    std::vector<std::unique_ptr<SourceRequest>> waiting_;              // guarded by requestMutex_

    mutable std::mutex fetchMutex_;
    std::vector<RangeFetch> fetches_;  // guarded by fetchMutex_
    bool changed_ = false;             // guarded by fetchMutex_
    std::int32_t failures_ = 0;        // guarded by fetchMutex_
    std::uint32_t backOffStart_ = 0;   // guarded by fetchMutex_
    std::uint32_t backOffLength_ = 0;  // guarded by fetchMutex_
    std::uint64_t lastFetchId_ = 0;    // guarded by fetchMutex_
};
