#pragma once

#include "platform/web/WebView.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

/// One kind of URL served from inside the program. A class says which
/// requests it takes and serves them; registered classes are shared, so
/// both operations may run on several threads at once.
class UrlProtocolClass {
public:
    virtual ~UrlProtocolClass() = default;
    virtual bool canInitWithRequest(const std::string& url) const = 0;
    /// Answers the request once: its bytes and MIME type, or an error.
    virtual void startLoading(const std::string& url, SchemeAnswer answer) const = 0;
};

/// The URL protocol classes by name. A request goes to the class registered
/// last that can take it. Web views serve their custom schemes from here
/// (`schemeHandler`), so a class registered after a view was made still
/// serves it.
///
/// Threads: any; classes are asked and called outside the lock.
class UrlProtocolRegistry {
public:
    static UrlProtocolRegistry& shared();

    /// Replaces a class of the same name, which then counts as registered last.
    void registerClass(std::string name, std::shared_ptr<const UrlProtocolClass> protocolClass);
    void unregisterClass(std::string_view name);
    bool isRegistered(std::string_view name) const;

    /// The class registered last that can take `url`, or nullptr.
    std::shared_ptr<const UrlProtocolClass> classForRequest(const std::string& url) const;
    /// Serves `url` through its class; without one, answers an unsupported-URL error.
    void load(const std::string& url, SchemeAnswer answer) const;
    /// A web view's handler that loads every request through this registry.
    SchemeHandler schemeHandler() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<const UrlProtocolClass>>> classes_;
};

}  // namespace plat
