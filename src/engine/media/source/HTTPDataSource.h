#pragma once

#include "engine/media/extractor/HttpOptions.h"
#include "engine/media/source/DataSource.h"

#include <atomic>
#include <chrono>

struct AVIOContext;

namespace PlimoPlayer {

/// An "http://" source read through the media library's http protocol,
/// with the library's defaults plus the per-open header and proxy and a
/// read time-out. Always used behind a `DetachedDataSource`; its
/// `stop` aborts a network call in progress.
class HTTPDataSource : public DataSource {
public:
    static constexpr std::chrono::microseconds kReadTimeout = std::chrono::seconds(30);

    /// `readTimeout` ends a read or open that gets no byte for that long.
    explicit HTTPDataSource(const char* url, HttpOptions http = {},
                            std::chrono::microseconds readTimeout = kReadTimeout);
    ~HTTPDataSource() override;

    /// 0, or the library's negative error code.
    int open() override;
    /// Bytes as they arrive: 0 at the end or when not open, negative on
    /// failure, which `getErrorCode` then keeps (a transfer that ends
    /// before the size the server announced is such a failure).
    int read(std::uint8_t* buffer, int length) override;
    /// `kSeekSize` answers the resource size, -1 when the server gave none.
    std::int64_t seek(std::int64_t offset, int whence) override;
    bool isSeekable() const override { return true; }
    int close() override;
    /// The last transfer failure as a positive code (minus the library's
    /// error), 0 when none; readable from any thread.
    int getErrorCode() const override { return error_; }

private:
    const HttpOptions http_;
    const std::chrono::microseconds readTimeout_;
    AVIOContext* io_ = nullptr;
    std::atomic<int> error_{0};
};

}  // namespace PlimoPlayer
