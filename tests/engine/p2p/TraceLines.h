#pragma once

#include "engine/p2p/common/Trace.h"

#include "support/RecordedCalls.h"

#include <algorithm>
#include <string>
#include <vector>

namespace test {

/// Collects the peer-to-peer client's trace lines while it lives; lines may
/// come from the manager's worker.
class TraceLines {
public:
    TraceLines() {
        plimo_p2p::detail::SetTraceSink([this](const std::string& line) { lines_.add(line); });
    }
    ~TraceLines() { plimo_p2p::detail::SetTraceSink({}); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    /// Takes the lines collected so far.
    std::vector<std::string> Take() { return lines_.take(); }
    bool Contains(const std::string& line) {
        const auto all = lines_.snapshot();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    RecordedCalls<std::string> lines_;
};

}  // namespace test
