#pragma once

#include "engine/net/http/HttpResponseProcessor.h"

#include <shared_mutex>

class MVProxy;

/// The proxy's handler on the network's local listener. Connections keep
/// references to it after the proxy is gone, so its callbacks reach the
/// proxy only until `Detach`, which waits for the calls under way.
class MVProxyLink final : public communicate::HttpResponseProcessor {
public:
    explicit MVProxyLink(MVProxy& proxy);
    void Detach();

private:
    static bool Accepts(void* owner, const std::string& host, const std::string& path);
    static bool Request(void* owner, std::int64_t id, const std::string& host, const std::string& path,
                        const communicate::HeaderList& headers, std::int32_t, std::int32_t,
                        communicate::HttpResponseOperator* response);
    static void Pump(void* owner);
    static void Closed(void* owner, std::int64_t id);
    static void Drained(void* owner, std::int64_t id);

    std::shared_mutex mutex_;
    MVProxy* proxy_;  // guarded by mutex_; null once detached
};
