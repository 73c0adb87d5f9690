/*
 * Stores the messages an endpoint received and lets a test block until the expected ones are
 * there. Both waits test the whole list, so messages that came before the call count too.
 */
#include "harness/ReceivedLog.h"

#include <algorithm>

namespace test::p2p {

void ReceivedLog::Add(const Received& message) { received_.add(message); }

std::vector<Received> ReceivedLog::All() const { return received_.snapshot(); }

std::optional<Received> ReceivedLog::WaitFor(std::uint16_t id) const {
    std::optional<Received> found;
    received_.waitUntil([&](const std::vector<Received>& received) {
        const auto match =
            std::find_if(received.begin(), received.end(), [id](const Received& message) { return message.id == id; });
        // Copied while the list is at hand; stays empty if the wait ends without a match.
        if (match != received.end()) found = *match;
        return found.has_value();
    });
    return found;
}

bool ReceivedLog::WaitForCount(std::uint16_t id, std::size_t count) const {
    return received_.waitUntil([&](const std::vector<Received>& received) {
        return static_cast<std::size_t>(std::count_if(received.begin(), received.end(),
                                                      [id](const Received& m) { return m.id == id; })) >= count;
    });
}

}  // namespace test::p2p
