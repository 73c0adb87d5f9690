#pragma once

#include "platform/value/Value.h"

#include <sys/socket.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

/// One HTTP request for `UrlSession`.
struct UrlRequest {
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;

    /// Connections for `host`:`port` go to `address`:`addressPort` instead,
    /// while the URL's name stays what TLS checks the certificate against.
    struct ConnectTo {
        std::string host;
        int port = 0;
        std::string address;
        int addressPort = 0;
    };

    /// Whether the transfer may talk to `address` (a sockaddr_in or
    /// sockaddr_in6 with the port), asked on the transfer
    /// thread for every connection it opens or takes over from earlier
    /// transfers, redirects included.
    using ConnectFilter = std::function<bool(const sockaddr& address)>;

    std::string url;
    std::string method = "GET";
    /// In the order they are sent.
    HeaderFields headerFields;
    Bytes body;
    /// Seconds for the whole transfer; 0 or less means the default of 60 s.
    double timeoutInterval = 60;
    std::vector<ConnectTo> connectTo;
    /// Empty: any address. Set: an address it refuses is never sent a byte,
    /// and when nothing else is left the transfer fails with
    /// kUrlErrorCannotConnectToHost. Such a transfer uses no proxy, since
    /// the filter could judge only the proxy's address, not where the proxy
    /// goes on to.
    ConnectFilter connectFilter;

    /// Replaces the value of a field of that name (in any case), or adds it.
    void setValue(std::string value, std::string_view field);
    void setBody(std::string_view text) { body.assign(text.begin(), text.end()); }
};

}  // namespace plat
