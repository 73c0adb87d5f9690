#pragma once

#include "engine/net/base/RefCounter.h"
#include "engine/net/http/HeaderList.h"

#include <cstdint>
#include <string>

namespace communicate {

class HttpResponseOperator;

/// A local server's handler of requests that reach the HTTP client's
/// listening port: plain callbacks with the serving object first.
///
/// Thread contract: the callbacks run on the thread of the caller (the
/// network object's worker and the HTTP client's worker); the owner guards
/// what they share. References may be taken and released from any thread.
class HttpResponseProcessor : public RefCounter {
public:
    using AcceptTest = bool (*)(void* owner, const std::string& host, const std::string& path);
    /// The two zero arguments are reserved; true when the owner takes the
    /// request and will answer through the operator.
    using RequestHandler = bool (*)(void* owner, std::int64_t requestId, const std::string& host,
                                    const std::string& path, const HeaderList& headers, std::int32_t, std::int32_t,
                                    HttpResponseOperator* response);
    using Pump = void (*)(void* owner);
    using ClosedNotice = void (*)(void* owner, std::int64_t requestId);
    /// All that was written of an open reply went out; the handler may write
    /// more at once. Runs on the HTTP client's worker.
    using DrainedNotice = void (*)(void* owner, std::int64_t requestId);

    HttpResponseProcessor(void* owner, AcceptTest accepts, RequestHandler onRequest, Pump pump, ClosedNotice closed,
                          DrainedNotice drained = nullptr);

    bool Accepts(const std::string& host, const std::string& path) const;
    bool OnRequest(std::int64_t requestId, const std::string& host, const std::string& path, const HeaderList& headers,
                   HttpResponseOperator* response) const;
    void OnPump() const;
    void OnClosed(std::int64_t requestId) const;
    void OnDrained(std::int64_t requestId) const;

private:
    void* const owner_;
    const AcceptTest accepts_;
    const RequestHandler onRequest_;
    const Pump pump_;
    const ClosedNotice closed_;
    const DrainedNotice drained_;
};

}  // namespace communicate
