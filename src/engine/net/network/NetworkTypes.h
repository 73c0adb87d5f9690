#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/http/HeaderList.h"
#include "engine/net/http/THttpProxy.h"
#include "engine/net/message/TMessage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace communicate {

/// What `Start` reads: the preferred UDP port (0 means 7000), the work
/// directory handed back by `GetWorkDir`, and a server list in the plain or
/// packed form of the server groups.
struct TNetworkConfig {
    std::int32_t port = 0;
    std::string workDir;
    std::string serverList;
};

/// The general proxy; its label shows in the user-agent suffix.
struct TProxyConfig {
    std::string label;
    /// 0 none.
    std::int32_t type = 0;
    std::string host;
    std::int32_t port = 0;
    std::string user;
    std::string password;
    std::string extra;
    HeaderList headers;
};

/// What the carrier hook answers for a URL.
struct TCarrierRoute {
    std::string url;
    std::string proxyHost;
    std::int32_t proxyPort = 0;
    HeaderList headers;
};

/// How one HTTP request connects.
struct TConnectTarget {
    /// 0 or less: the HTTP client's default.
    std::int32_t idleTimeoutMs = 0;
    /// A host, or "host:port", connected to instead of the URL's host.
    std::string addressOverride;
};

/// Called for every message with the handler's message id; runs with the
/// network's handler-and-pending lock held (see `Network::AddHandler`).
using HandlerFunc = void (*)(void* context, std::uint16_t messageId, TMessage* message);
/// Called once with the answer to a request, or with a message that carries
/// only the id when the request could not be sent; runs under the same lock.
using ResponseFunc = void (*)(void* context, TMessage* message);

/// Hears the answer to a packet a send hook took over: the peer id, whether
/// the peer refused, a value the hook passes on, and the peer's address.
using SendHookCallback =
    std::function<void(std::uint64_t peerId, std::uint8_t refused, std::uint32_t value, const TSockAddr& address)>;
/// Takes over a send: (destination, value, pointer, callback).
using SendHook =
    std::function<void(const TSockAddr& target, std::int64_t value, const void* pointer, SendHookCallback callback)>;
/// Fills a route for a URL when the carrier flag is set.
using CarrierHook = std::function<void(const std::string& url, TCarrierRoute* route)>;
/// Hears HTTP statuses of 600 and above.
using HttpStatusHook = std::function<void(std::int32_t status)>;

}  // namespace communicate
