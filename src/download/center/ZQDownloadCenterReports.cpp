/*
 * Passes the engine's progress and state reports on to the registered receivers. The table holds
 * weak references by caller id under receiversMutex_; each report first turns it into a list of
 * strong ones and then calls them with the mutex free. Progress goes out as one read-only record,
 * a state change as a small dictionary.
 */
#include "download/center/ZQDownloadCenter.h"

#include <vector>

std::vector<std::shared_ptr<ZQDownloadProtocol>> ZQDownloadCenter::liveReceivers() {
    const std::lock_guard lock(receiversMutex_);
    std::vector<std::shared_ptr<ZQDownloadProtocol>> live;
    for (auto entry = receivers_.begin(); entry != receivers_.end();) {
        // The strong reference keeps the receiver alive until the report is over, even if its
        // owner lets go meanwhile.
        if (auto receiver = entry->second.lock()) {
            live.push_back(std::move(receiver));
            ++entry;
        } else {
            entry = receivers_.erase(entry);  // released: it leaves the table
        }
    }
    return live;
}

void ZQDownloadCenter::addCallback(std::weak_ptr<ZQDownloadProtocol> receiver, std::int64_t callerId) {
    const std::lock_guard lock(receiversMutex_);
    // A second registration under the same id replaces the first.
    receivers_[callerId] = std::move(receiver);
}

void ZQDownloadCenter::removeCallbackFrom(std::int64_t callerId) {
    const std::lock_guard lock(receiversMutex_);
    // A report already under way has its own list, so the receiver may still be called after this
    // returns.
    receivers_.erase(callerId);
}

void ZQDownloadCenter::onDownStatus(const std::string& key, const engine::DownStatusInfo& info) {
    auto record = std::make_shared<ZQDownloadingInfo>();
    record->fileSize = info.fileSize;
    record->downloadSize = info.downloadedSize;
    record->downMode = static_cast<std::uint64_t>(info.downMode);
    record->speedAvg = info.averageSpeed;
    record->speedNow = info.smoothSpeed;
    record->stateNow = info.state;
    record->unHealth = info.unhealthy;
    const std::shared_ptr<const ZQDownloadingInfo> shared = std::move(record);
    // Outside the lock: a receiver may register or remove another.
    for (const auto& receiver : liveReceivers()) receiver->updateProgressDownloadKey(key, shared);
}

void ZQDownloadCenter::onDownStateChanged(const std::string& key, const engine::DownStateInfo& state) {
    const plat::Value info{{"state", static_cast<std::uint32_t>(state.state)}, {"error", state.errorCode}};
    for (const auto& receiver : liveReceivers()) receiver->updateDownloadKey(key, info);
}
