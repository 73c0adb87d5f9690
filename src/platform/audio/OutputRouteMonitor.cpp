#include "platform/audio/OutputRouteMonitor.h"

#include "platform/audio/PulseOutputRoute.h"
#include "platform/dispatch/DispatchQueue.h"

namespace plat {

std::unique_ptr<OutputRouteMonitor> OutputRouteMonitor::system() { return openPulseOutputRoute(); }

void OutputRouteMonitor::start(Handler handler) {
    const std::lock_guard lock(mutex_);
    handler_ = std::make_shared<const Handler>(std::move(handler));
}

void OutputRouteMonitor::report(std::uint32_t dataSource) {
    std::shared_ptr<const Handler> handler;
    {
        const std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (!handler) return;
    // One at a time, in the order they came: two quick changes must not
    // reach the handler the other way round.
    queue_->async([handler, dataSource] { (*handler)(dataSource); });
}

}  // namespace plat
