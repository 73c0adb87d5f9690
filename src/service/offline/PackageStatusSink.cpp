/*
 * Keeps one sink for the process and calls it on the main queue, or logs while none is installed.
 * The sink is looked up when the queued task runs, so one installed after the send still gets the
 * status.
 */
#include "service/offline/PackageStatusSink.h"

#include "foundation/LogHelper.h"
#include "platform/dispatch/DispatchQueue.h"

#include <mutex>

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

PackageStatusSink& installedSink() {
    static PackageStatusSink sink;
    return sink;
}

}  // namespace

void setPackageStatusSink(PackageStatusSink sink) {
    const std::lock_guard lock(sinkMutex());
    installedSink() = std::move(sink);
}

void sendPackageStatus(std::int64_t status, double progress) {
    plat::DispatchQueue::main()->async([status, progress] {
        // Copied under the lock but called outside it, so a sink may itself call
        // setPackageStatusSink without a deadlock.
        PackageStatusSink sink;
        {
            const std::lock_guard lock(sinkMutex());
            sink = installedSink();
        }
        if (sink) {
            sink(status, progress);
            return;
        }
        PLIMO_LOG_INFO("download package", "page absent: package status %lld progress %.3f not sent",
                       static_cast<long long>(status), progress);
    });
}
