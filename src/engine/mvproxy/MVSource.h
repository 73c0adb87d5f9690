#pragma once

#include "engine/download/protocol/HttpStreamReplyHelper.h"
#include "engine/mvproxy/IFileRead.h"
#include "engine/mvproxy/IMVDataExchange.h"
#include "engine/mvproxy/SourceRequest.h"
#include "engine/mvproxy/StreamFactory.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// The bytes behind one key of the video proxy, taken from a download-engine
/// stream that a `StreamFactory` hands over once the key has a request to
/// serve. It collects the proxy's requests for the key, reports to the proxy
/// what each may send, and reads those bytes for it. An idle source lets its
/// stream go, so a video nobody reads holds no engine stream.
///
/// Thread contract: `Tick` on the network worker, `AddRequest` on the local
/// connection thread, `Read` on the worker inside the proxy's request lock,
/// `EndRequest` on either. Lock order: the request lock, then the proxy's
/// request lock, then the stream lock; the stream lock is never held while
/// the request lock is taken, and the factory is called with no lock held.
class MVSource final : public engine::HttpStreamReplyHelper, public IFileRead {
public:
    static constexpr std::uint32_t kIdleWithFactoryMs = 1'800'000;
    static constexpr std::uint32_t kIdleWithoutFactoryMs = 120'000;

    MVSource(std::string key, StreamFactory factory, IMVDataExchange& proxy);
    ~MVSource() override;

    /// Lets the held stream go at once and takes the new factory, which the
    /// next tick asks.
    void SetStreamFactory(StreamFactory factory);
    void AddRequest(std::uint64_t connection, std::int64_t start = -1, std::int64_t end = -1);
    /// The proxy request finished or its connection closed.
    void EndRequest(std::uint64_t connection);
    void Tick();
    std::int32_t Read(std::int64_t offset, std::uint8_t* buffer, std::int32_t length) override;
    plat::FileSpan Share(std::int64_t offset, std::int32_t length) override;

    bool KeyEquals(const std::string& text) const;
    const std::string& GetKey() const { return key_; }
    /// The upstream address; stream sources have none.
    std::string GetUrl() const { return {}; }
    std::string GetCachePath() const { return {}; }
    std::int32_t GetState() const { return kStateNormal; }
    /// Downloaded bytes from offset 0 of a cache file: a stream source keeps none.
    std::int64_t GetContiguous() const { return 0; }
    std::int64_t GetSize() const { return size_.load(); }
    std::size_t GetRequestCount() const;

protected:
    // This source starts no upstream request of its own; a reply reaching it
    // can only be stale, so it is ended.
    std::int32_t OnReplyData(std::int64_t, const std::uint8_t*, std::int32_t, std::int64_t, std::int64_t,
                             std::int64_t, bool& remove) override;
    std::int32_t OnReplyHead(std::int64_t, std::int32_t, std::int32_t, std::int64_t, std::int64_t,
                             const communicate::HeaderList&, const communicate::TextList&, std::int64_t,
                             bool& remove) override;
    void OnReplyClose(std::int64_t) override {}
    void OnRequestHeaders(std::int64_t, const std::string&, communicate::HeaderList&, const communicate::TextList&,
                          std::int64_t) override {}

private:
    static constexpr std::int32_t kStateNormal = 1;
    static constexpr std::int64_t kBadGateway = 502;

    struct Poll {
        bool failed = false;
        bool changed = false;
        std::int64_t newSize = 0;
    };
    struct Noted {
        std::uint64_t connection;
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

    const std::string key_;
    IMVDataExchange& proxy_;
    std::atomic<std::int64_t> size_{0};

    mutable std::mutex streamMutex_;
    StreamFactory factory_;                                 // guarded by streamMutex_
    std::uint64_t factoryGeneration_ = 0;                   // guarded by streamMutex_
    engine::StreamAutoPtr<engine::NetStreamObject> stream_;  // guarded by streamMutex_
    std::vector<std::int64_t> readEnds_;                    // guarded by streamMutex_
    std::uint32_t idleStart_ = 0;                           // guarded by streamMutex_; 0: not running
    std::uint32_t idleTimeout_ = 0;                         // guarded by streamMutex_

    mutable std::mutex requestMutex_;
    std::map<std::uint64_t, std::unique_ptr<SourceRequest>> pending_;  // guarded by requestMutex_
    std::vector<std::unique_ptr<SourceRequest>> waiting_;             // guarded by requestMutex_
};
