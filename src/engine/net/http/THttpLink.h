#pragma once

#include "engine/net/http/THttpExchange.h"
#include "engine/net/http/THttpRequestHead.h"
#include "engine/net/socket/CTcpConnection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace communicate {
class HttpResponseProcessor;
class THttpStreamReply;
}  // namespace communicate

namespace communicate::detail {

/// A request handed to a kept-alive link from another thread; the worker
/// queues it on the link's exchange.
struct THttpNextRequest {
    THttpRequestHead head;
    std::vector<std::uint8_t> body;
    /// Holds one reference until the worker attaches it.
    THttpStreamReply* reply = nullptr;
    std::int64_t context = 0;
};

/// One connection of the HTTP client with its exchange.
///
/// Thread contract: the thread of the link's lane owns the exchange and the
/// plain fields; `lane` is set before the link is published and never
/// changes; `context`, `next`, `bind` and `unclaimed` are guarded by the
/// client mutex, and the flags other threads set are atomic.
struct THttpLink {
    std::unique_ptr<CTcpConnection> connection;
    std::unique_ptr<THttpExchange> exchange;
    /// The client's lane whose worker drives the connection.
    std::size_t lane = 0;
    std::int64_t context = 0;
    std::int64_t id = 0;
    std::int32_t port = 0;
    std::atomic<bool> closing{false};
    std::atomic<bool> dropped{false};
    /// -1 unlimited, 0 paused, n > 0 bytes still allowed.
    std::atomic<std::int64_t> quota{-1};
    bool readable = false;
    bool pendingWrite = false;
    std::optional<THttpNextRequest> next;
    /// A handler to bind to the received request (holding a reference), or
    /// none for a 404; set while `bindPending`.
    HttpResponseProcessor* bind = nullptr;
    bool bindPending = false;
    /// An accepted link whose last request no handler took: a client that
    /// asks for what is not served here.
    bool unclaimed = false;

    ~THttpLink();
};

}  // namespace communicate::detail
