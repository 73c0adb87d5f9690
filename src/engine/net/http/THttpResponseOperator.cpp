/*
 * Forwards a handler's reply calls to its exchange for as long as one is bound. The null check and
 * the forwarded call share one lock, so the exchange cannot be unbound between them. After Unbind,
 * the sending calls return false and GetWritable returns 0.
 */
#include "engine/net/http/THttpResponseOperator.h"

#include "engine/net/http/THttpExchange.h"

namespace communicate::detail {

bool THttpResponseOperator::SendHead(std::int32_t status, std::int64_t contentLength, const HeaderList& headers) {
    const std::lock_guard lock(mutex_);
    return exchange_ && exchange_->SendReplyHead(status, contentLength, headers);
}

std::int32_t THttpResponseOperator::GetWritable() {
    const std::lock_guard lock(mutex_);
    return exchange_ ? exchange_->GetReplyWritable() : 0;
}

bool THttpResponseOperator::WriteBody(const std::uint8_t* data, std::int32_t length) {
    const std::lock_guard lock(mutex_);
    return exchange_ && exchange_->WriteReplyBody(data, length);
}

bool THttpResponseOperator::WriteBodyFile(plat::FileSpan span) {
    const std::lock_guard lock(mutex_);
    return exchange_ && exchange_->WriteReplyFile(std::move(span));
}

// Waits for a forwarded call still in progress, because that call holds the mutex until it
// returns.
void THttpResponseOperator::Unbind() {
    const std::lock_guard lock(mutex_);
    exchange_ = nullptr;
}

}  // namespace communicate::detail
