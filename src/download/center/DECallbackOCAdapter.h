#pragma once

#include "engine/download/core/DownCallbacks.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

class ZQDownloadCenter;

/// The centre as its adapter sees it: a reference the centre withdraws
/// before it goes, so reports still in flight finish first and later ones
/// are dropped, and no report ever keeps the centre (and with it the
/// engine whose worker carries the report) alive.
/// Thread contract: any thread.
class CenterLink {
public:
    explicit CenterLink(ZQDownloadCenter& centre) : centre_(&centre) {}
    /// Runs `report` on the centre unless it is gone.
    template <class Report>
    void Deliver(Report&& report) const {
        const std::shared_lock lock(mutex_);
        if (centre_) report(*centre_);
    }
    /// Waits for reports in flight; later ones are dropped.
    void Close() {
        const std::unique_lock lock(mutex_);
        centre_ = nullptr;
    }

private:
    mutable std::shared_mutex mutex_;
    ZQDownloadCenter* centre_;
};

/// The download engine's callback object: passes each report to the centre
/// it was made for, on the engine worker that carries it.
class DECallbackOCAdapter final : public engine::DownEngineCallback {
public:
    explicit DECallbackOCAdapter(std::shared_ptr<const CenterLink> centre) : centre_(std::move(centre)) {}

    void OnDownStateChanged(const std::string& key, const engine::DownStateInfo& state) override;
    void OnDownStatus(const std::string& key, const engine::DownStatusInfo& status) override;

private:
    const std::shared_ptr<const CenterLink> centre_;
};
