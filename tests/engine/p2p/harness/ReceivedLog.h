#pragma once

#include "engine/net/address/TInAddr.h"
#include "harness/Messages.h"
#include "support/RecordedCalls.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace test::p2p {

/// A message that reached a harness endpoint.
struct Received {
    std::uint16_t id = 0;
    communicate::TSockAddr from;
    Bytes bytes;
};

/// Every message an endpoint got, kept in arrival order; its receive
/// thread adds while a test reads and waits.
class ReceivedLog {
public:
    void Add(const Received& message);
    std::vector<Received> All() const;
    /// The first message with `id`, waiting for it within the usual deadline.
    std::optional<Received> WaitFor(std::uint16_t id) const;
    /// Whether `count` messages with `id` arrived within the usual deadline.
    bool WaitForCount(std::uint16_t id, std::size_t count) const;

private:
    RecordedCalls<Received> received_;
};

}  // namespace test::p2p
