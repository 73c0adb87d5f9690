// Bytes from a server or a local player through an exchange: a response fed
// in pieces to a reply whose receive limit the input steers, then the end of
// the link; and the same bytes as requests on an accepted connection,
// answered with 404 and drained. Delivered bytes must match the body's
// positions and stay within what arrived.
#include "engine/net/http/THttpExchange.h"
#include "engine/net/http/THttpStreamReply.h"

#include <algorithm>
#include <cstdint>
#include <span>

using namespace communicate;
using namespace communicate::detail;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

struct Sink {
    std::span<const std::uint8_t> limits;
    std::size_t next = 0;
    std::int64_t delivered = 0;
    bool ended = false;

    static std::int32_t Data(void* user, std::int64_t offset, const std::uint8_t* data, std::int32_t length,
                             std::int64_t, std::int64_t) {
        auto* self = static_cast<Sink*>(user);
        Require(!self->ended);
        if (!data) {
            self->ended = true;
            return THttpStreamReply::kKeepLimit;
        }
        Require(length > 0 && offset == self->delivered);
        self->delivered += length;
        if (self->next >= self->limits.size()) return THttpStreamReply::kKeepLimit;
        // Limits from -2 (keep) to 253.
        return static_cast<std::int32_t>(self->limits[self->next++]) - 2;
    }
};

void Client(std::span<const std::uint8_t> input, std::size_t step, std::span<const std::uint8_t> limits) {
    Sink sink{limits};
    {
        THttpExchange exchange(1);
        auto* reply = new THttpStreamReply;
        reply->SetRecvLimit(limits.empty() ? 0 : limits[0] % 64);
        reply->SetCallbacks(&Sink::Data, nullptr, nullptr, nullptr, &sink);
        exchange.AttachReply(reply);
        THttpMessage message;
        for (std::size_t at = 0; at < input.size() && !exchange.IsAborted(); at += step) {
            const std::size_t n = std::min(step, input.size() - at);
            exchange.Received(input.data() + at, n);
            exchange.Process(static_cast<std::int64_t>(n), message);
        }
        exchange.Received(nullptr, 0);
        exchange.Process(0, message);
        THttpMessage final;
        exchange.End(final);
    }
    Require(sink.delivered <= static_cast<std::int64_t>(input.size()));
}

void Server(std::span<const std::uint8_t> input, std::size_t step) {
    THttpExchange exchange(2);
    THttpMessage message;
    for (std::size_t at = 0; at < input.size() && !exchange.IsAborted(); at += step) {
        const std::size_t n = std::min(step, input.size() - at);
        exchange.Received(input.data() + at, n);
        while (exchange.Process(static_cast<std::int64_t>(n), message)) {
            // A peer may send a response here too; it is handed on unanswered.
            if (exchange.GetState() != THttpExchange::kRequestReceived) continue;
            Require(exchange.BindResponder(nullptr));
            const std::uint8_t* data = nullptr;
            std::size_t length = 0;
            while (exchange.NextToSend(data, length)) exchange.Sent(length);
            Require(exchange.FinishReplyIfDone());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Byte 0: read size; byte 1: how many limit bytes follow; then the bytes.
    const std::size_t step = data[0] % 64 + 1;
    const std::size_t limitCount = std::min<std::size_t>(data[1] % 8, size - 2);
    const std::span<const std::uint8_t> limits(data + 2, limitCount);
    const std::span<const std::uint8_t> input(data + 2 + limitCount, size - 2 - limitCount);
    Client(input, step, limits);
    Server(input, step);
    return 0;
}
