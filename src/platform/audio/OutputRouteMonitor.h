#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {

/// Four-character codes of the default output's data source.
inline constexpr std::uint32_t kOutputDataSourceInternalSpeaker = 0x6973706B;  // 'ispk'
inline constexpr std::uint32_t kOutputDataSourceHeadphones = 0x6864706E;       // 'hdpn'
inline constexpr std::uint32_t kOutputDataSourceLineOut = 0x6C696E65;          // 'line'
inline constexpr std::uint32_t kOutputDataSourceOther = 0x6F746872;            // 'othr'

/// Watches the data source of the output that was the default one when the
/// monitor was made, and reports each change of it, as a code above, on a
/// serial queue of the monitor's own, in the order of the changes. The
/// source in use at start is not read.
///
/// Thread contract: `start` once, from any thread; reports come from the
/// monitor's queue until the monitor is destroyed.
class OutputRouteMonitor {
public:
    using Handler = std::function<void(std::uint32_t dataSource)>;

    /// The sound server's monitor when one answers, else nullptr.
    static std::unique_ptr<OutputRouteMonitor> system();

    virtual ~OutputRouteMonitor() = default;
    void start(Handler handler);

protected:
    /// Hands the code to the handler on the monitor's queue, after the
    /// codes reported before it.
    void report(std::uint32_t dataSource);

private:
    std::mutex mutex_;
    std::shared_ptr<const Handler> handler_;
    const std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::serial("plimo.output-route");
};

}  // namespace plat
