/*
 * Records how one way fared and, on a change, has the manager reorder the host's list while the
 * way's lock is held.
 */
#include "service/http/ZQRequesterStrategy.h"

#include "service/http/ZQRequesterStrategyManager.h"

ZQRequesterStrategy::ZQRequesterStrategy(std::weak_ptr<ZQRequesterStrategyManager> manager, std::string mainHost)
    : mainHost(std::move(mainHost)), manager_(std::move(manager)) {}

void ZQRequesterStrategy::setStatus(unsigned status) {
    if (status_.load() == status) return;
    const auto manager = manager_.lock();
    // Fetched (and, after a clear, built) before any lock is taken.
    const auto current = manager ? manager->getStrategiesWithHost(mainHost) : nullptr;
    std::lock_guard lock(lock_);
    // Another thread may have set the same status since the unlocked check; moving the way again
    // would then be pointless.
    if (status_.load() == status) return;
    status_ = status;
    if (manager) manager->saveStrategy(shared_from_this(), mainHost, status, current);
}

unsigned ZQRequesterStrategy::getStatus() const {
    std::lock_guard lock(lock_);
    return status_.load();
}
