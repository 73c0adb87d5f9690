#include "harness/ReceivedLog.h"

#include "support/Wait.h"

#include <algorithm>

namespace test::p2p {

void ReceivedLog::Add(const Received& message) {
    const std::lock_guard lock(mutex_);
    received_.push_back(message);
}

std::vector<Received> ReceivedLog::All() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

std::optional<Received> ReceivedLog::WaitFor(std::uint16_t id) const {
    std::optional<Received> found;
    waitUntil([&] {
        const std::lock_guard lock(mutex_);
        const auto match = std::find_if(received_.begin(), received_.end(),
                                        [id](const Received& message) { return message.id == id; });
        if (match != received_.end()) found = *match;
        return found.has_value();
    });
    return found;
}

bool ReceivedLog::WaitForCount(std::uint16_t id, std::size_t count) const {
    return waitUntil([&] {
        const std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(),
                                                      [id](const Received& m) { return m.id == id; })) >= count;
    });
}

}  // namespace test::p2p
