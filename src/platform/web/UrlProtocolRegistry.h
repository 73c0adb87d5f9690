#pragma once

#include "platform/web/WebView.h"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace plat {

/// The URL schemes served from inside the program, by scheme name. Web views
/// ask it when a page requests such a URL, so a protocol registered after a
/// view was made still serves it.
///
/// Threads: any; handlers are called outside the lock.
class UrlProtocolRegistry {
public:
    static UrlProtocolRegistry& shared();

    /// Replaces a handler of the same scheme.
    void registerProtocol(std::string scheme, SchemeHandler handler);
    void unregisterProtocol(std::string_view scheme);
    /// The handler of `scheme`, or an empty function.
    SchemeHandler handlerForScheme(std::string_view scheme) const;
    /// A handler for web views that asks this registry on every request and
    /// answers an error while no protocol serves the scheme.
    SchemeHandler forwarder(std::string scheme);

private:
    mutable std::mutex mutex_;
    std::map<std::string, SchemeHandler, std::less<>> handlers_;
};

}  // namespace plat
