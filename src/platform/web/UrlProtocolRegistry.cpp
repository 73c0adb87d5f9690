/*
 * Keeps named protocol classes in registration order and serves a URL through the newest one that
 * accepts it. The mutex guards the list alone; lookups copy the candidates under it and ask them
 * afterwards.
 */
#include "platform/web/UrlProtocolRegistry.h"

#include <algorithm>

namespace plat {

UrlProtocolRegistry& UrlProtocolRegistry::shared() {
    static UrlProtocolRegistry registry;
    return registry;
}

void UrlProtocolRegistry::registerClass(std::string name, std::shared_ptr<const UrlProtocolClass> protocolClass) {
    const std::lock_guard lock(mutex_);
    // Erasing before appending keeps names unique and moves a replaced class to the end:
    // registering A, B, then A again leaves B, A, so A is asked first.
    std::erase_if(classes_, [&](const auto& entry) { return entry.first == name; });
    classes_.emplace_back(std::move(name), std::move(protocolClass));
}

void UrlProtocolRegistry::unregisterClass(std::string_view name) {
    const std::lock_guard lock(mutex_);
    std::erase_if(classes_, [&](const auto& entry) { return entry.first == name; });
}

bool UrlProtocolRegistry::isRegistered(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(classes_.begin(), classes_.end(), [&](const auto& entry) { return entry.first == name; });
}

std::shared_ptr<const UrlProtocolClass> UrlProtocolRegistry::classForRequest(const std::string& url) const {
    std::vector<std::shared_ptr<const UrlProtocolClass>> candidates;
    {
        // The lock ends with this block, so a class may call the registry from canInitWithRequest
        // without deadlock. The copied pointers keep classes alive if they are unregistered
        // meanwhile.
        const std::lock_guard lock(mutex_);
        for (auto it = classes_.rbegin(); it != classes_.rend(); ++it) candidates.push_back(it->second);
    }
    for (const auto& candidate : candidates) {
        if (candidate && candidate->canInitWithRequest(url)) return candidate;
    }
    return nullptr;
}

void UrlProtocolRegistry::load(const std::string& url, SchemeAnswer answer) const {
    if (const auto protocolClass = classForRequest(url)) {
        protocolClass->startLoading(url, std::move(answer));
        return;
    }
    answer(Error("NSURLErrorDomain", -1002, Value{{Error::kLocalizedDescriptionKey, "unsupported URL"}}));
}

SchemeHandler UrlProtocolRegistry::schemeHandler() const {
    // Captures the registry by plain pointer, so it must outlive the handler.
    return [this](const std::string& url, SchemeAnswer answer) { load(url, std::move(answer)); };
}

}  // namespace plat
