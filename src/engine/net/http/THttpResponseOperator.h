#pragma once

#include "engine/net/http/HttpResponseOperator.h"

#include <mutex>

namespace communicate::detail {

class THttpExchange;

/// The operator bound to one exchange of an accepted connection.
///
/// Thread contract: the calls may come from any thread. Each holds the
/// operator's mutex while it reaches the exchange, and `Unbind` takes the
/// same mutex, so once `Unbind` returns no call is inside the exchange and
/// none will enter it. Lock order: this mutex, then the exchange mutex; the
/// exchange never calls `Unbind` while holding its own.
class THttpResponseOperator final : public HttpResponseOperator {
public:
    explicit THttpResponseOperator(THttpExchange* exchange) : exchange_(exchange) {}

    bool SendHead(std::int32_t status, std::int64_t contentLength, const HeaderList& headers) override;
    std::int32_t GetWritable() override;
    bool WriteBody(const std::uint8_t* data, std::int32_t length) override;
    bool WriteBodyFile(plat::FileSpan span) override;

    void Unbind();

private:
    std::mutex mutex_;
    THttpExchange* exchange_;
};

}  // namespace communicate::detail
