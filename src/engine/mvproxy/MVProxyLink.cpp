/*
 * Forwards the local listener's callbacks to the proxy. Each static callback gets its link back
 * through `owner`, holds the lock shared for the whole forwarded call and reaches the proxy while
 * `proxy_` is set; otherwise it does nothing or answers false. Callbacks can therefore run side by
 * side, while `Detach` needs the lock exclusively.
 */
#include "engine/mvproxy/MVProxyLink.h"

#include "engine/mvproxy/MVProxy.h"

MVProxyLink::MVProxyLink(MVProxy& proxy)
    : communicate::HttpResponseProcessor(this, &Accepts, &Request, &Pump, &Closed, &Drained), proxy_(&proxy) {}

// Not to be called from inside one of the callbacks: that thread already holds the lock shared and
// would wait for itself.
void MVProxyLink::Detach() {
    const std::unique_lock lock(mutex_);
    proxy_ = nullptr;
}

bool MVProxyLink::Accepts(void* owner, const std::string& host, const std::string& path) {
    auto* self = static_cast<MVProxyLink*>(owner);
    const std::shared_lock lock(self->mutex_);
    return self->proxy_ && self->proxy_->CanHandleRequest(host, path);
}

bool MVProxyLink::Request(void* owner, std::int64_t id, const std::string&, const std::string& path,
                          const communicate::HeaderList& headers, std::int32_t, std::int32_t,
                          communicate::HttpResponseOperator* response) {
    auto* self = static_cast<MVProxyLink*>(owner);
    const std::shared_lock lock(self->mutex_);
    // `Request`, `Closed` and `Drained` cast the id the same way, so a connection has one key in
    // all three.
    return self->proxy_ && self->proxy_->HandleRequest(static_cast<std::uint64_t>(id), path, headers, response);
}

void MVProxyLink::Pump(void* owner) {
    auto* self = static_cast<MVProxyLink*>(owner);
    const std::shared_lock lock(self->mutex_);
    if (self->proxy_) self->proxy_->Pump();
}

void MVProxyLink::Closed(void* owner, std::int64_t id) {
    auto* self = static_cast<MVProxyLink*>(owner);
    const std::shared_lock lock(self->mutex_);
    if (self->proxy_) self->proxy_->OnConnectionClosed(static_cast<std::uint64_t>(id));
}

void MVProxyLink::Drained(void* owner, std::int64_t id) {
    auto* self = static_cast<MVProxyLink*>(owner);
    const std::shared_lock lock(self->mutex_);
    if (self->proxy_) self->proxy_->OnDrained(static_cast<std::uint64_t>(id));
}
