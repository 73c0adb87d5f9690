#pragma once

#include "engine/net/http/HeaderList.h"

#include <cstdint>

/// What a video source asks of the proxy for its own upstream requests.
/// Thread contract: any thread.
class IMVProxyProfile {
public:
    virtual ~IMVProxyProfile() = default;
    /// Adds the proxy's request headers; false for no list.
    virtual bool AddRequestHeaders(communicate::HeaderList* headers) = 0;
    /// Bytes a source received from upstream.
    virtual void OnBytesReceived(std::uint64_t count) = 0;
};
