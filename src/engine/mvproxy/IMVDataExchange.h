#pragma once

#include <cstdint>

/// What a video source reports to the proxy about one request, by the id
/// the proxy gave it. Thread contract: called from any thread; the receiver guards
/// its own state.
class IMVDataExchange {
public:
    virtual ~IMVDataExchange() = default;
    /// `length` bytes from `offset` are ready; a negative offset or length is
    /// a failure whose HTTP status is `length`.
    virtual void OnRangeReady(std::uint64_t request, std::int64_t offset, std::int64_t length) = 0;
    /// The whole file's size became known.
    virtual void OnFileSize(std::uint64_t request, std::int64_t size) = 0;
};
