#pragma once

#include <cstdint>

namespace plimo_p2p::detail {

/// What an HTTP range source reports to the file it fetches for. The calls
/// arrive on network threads.
class IDownloadDataReceiver {
public:
    virtual ~IDownloadDataReceiver() = default;

    /// Bytes of the range from `block` on, received by source `sourceId`.
    virtual void OnHttpData(std::int32_t block, const std::uint8_t* data, std::int32_t length,
                            std::int32_t sourceId) = 0;
    /// The request ended early with `code`; `value` is what the code concerns.
    virtual void OnHttpResponse(std::int32_t sourceId, std::uint64_t requestId, std::int32_t startBlock,
                                std::int32_t code, std::int64_t value) = 0;
    /// The range arrived whole.
    virtual void OnHttpClose(std::int32_t sourceId, std::uint64_t requestId, std::int32_t startBlock) = 0;
};

}  // namespace plimo_p2p::detail
