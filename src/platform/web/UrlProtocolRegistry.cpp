#include "platform/web/UrlProtocolRegistry.h"

namespace plat {

UrlProtocolRegistry& UrlProtocolRegistry::shared() {
    static UrlProtocolRegistry registry;
    return registry;
}

void UrlProtocolRegistry::registerProtocol(std::string scheme, SchemeHandler handler) {
    const std::lock_guard lock(mutex_);
    handlers_[std::move(scheme)] = std::move(handler);
}

void UrlProtocolRegistry::unregisterProtocol(std::string_view scheme) {
    const std::lock_guard lock(mutex_);
    if (const auto it = handlers_.find(scheme); it != handlers_.end()) handlers_.erase(it);
}

SchemeHandler UrlProtocolRegistry::handlerForScheme(std::string_view scheme) const {
    const std::lock_guard lock(mutex_);
    const auto it = handlers_.find(scheme);
    return it == handlers_.end() ? SchemeHandler() : it->second;
}

SchemeHandler UrlProtocolRegistry::forwarder(std::string scheme) {
    return [this, scheme = std::move(scheme)](const std::string& url, SchemeAnswer answer) {
        if (const auto handler = handlerForScheme(scheme)) {
            handler(url, std::move(answer));
            return;
        }
        answer(Error("NSURLErrorDomain", -1002, Value{{Error::kLocalizedDescriptionKey, "unsupported URL"}}));
    };
}

}  // namespace plat
