/*
 * Keeps one process-wide provider behind a mutex and asks it anew at each call for the current
 * entity.
 */
#include "service/ack/AckEntityProvider.h"

#include <mutex>

namespace {

std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}

AckEntityProvider& installedProvider() {
    static AckEntityProvider provider;
    return provider;
}

}  // namespace

void setAckEntityProvider(AckEntityProvider provider) {
    std::lock_guard lock(providerMutex());
    installedProvider() = std::move(provider);
}

std::shared_ptr<const AckEntity> currentAckEntity() {
    AckEntityProvider provider;
    {
        // Only the copy is made under the lock. The provider runs after its release, so it may
        // itself call setAckEntityProvider without a deadlock.
        std::lock_guard lock(providerMutex());
        provider = installedProvider();
    }
    std::shared_ptr<const AckEntity> entity = provider ? provider() : nullptr;
    return entity ? entity : std::make_shared<const AckEntity>();
}
