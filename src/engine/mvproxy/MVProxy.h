#pragma once

#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/StreamAutoPtr.h"

#include <functional>
#include <string>
#include <utility>

/// The local HTTP proxy that serves music-video bytes from the download
/// engine; it is made on a network object. The video-proxy subsystem gives
/// the body.
/// Thread contract: any thread.
class MVProxy {
public:
    /// The stream of the requested video, or none, and whether the key has a
    /// download at all.
    using StreamFactory = std::function<std::pair<engine::StreamAutoPtr<engine::NetStreamObject>, bool>()>;

    virtual ~MVProxy() = default;

    /// The prefix of the User-Agent of the proxy's upstream requests.
    virtual void SetUserAgent(const std::string& prefix) = 0;
    /// Whether a local URL was made for the video; the proxy calls `factory`
    /// when it needs the stream.
    virtual bool GetProxyUrl(const std::string& key, const std::string& extension, StreamFactory factory,
                             std::string& url) = 0;
};
