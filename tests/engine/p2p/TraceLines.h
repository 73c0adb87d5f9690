#pragma once

#include "engine/p2p/common/Trace.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test {

/// Collects the peer-to-peer client's trace lines while it lives; lines may
/// come from the manager's worker.
class TraceLines {
public:
    TraceLines() {
        plimo_p2p::detail::SetTraceSink([this](const std::string& line) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~TraceLines() { plimo_p2p::detail::SetTraceSink({}); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    /// Takes the lines collected so far.
    std::vector<std::string> Take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }
    bool Contains(const std::string& line) {
        const std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace test
