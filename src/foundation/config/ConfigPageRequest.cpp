/*
 * Holds one process-wide factory behind a mutex, hands out requests made by it, and starts with a
 * factory whose requests report an error without any network use.
 */
#include "foundation/config/ConfigPageRequest.h"

#include <mutex>

namespace {

class AbsentConfigPageRequest final : public ConfigPageRequest {
public:
    plat::Value downLoadConfigWithCursorId(std::int64_t, std::optional<BaseError>& error) override {
        error = BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeClient, -1, "NetworkConfigDAL absent");
        return {};
    }
};

std::mutex& installedMutex() {
    static std::mutex mutex;
    return mutex;
}

ConfigPageRequestFactory& installedFactory() {
    static ConfigPageRequestFactory factory = absentConfigPageRequests();
    return factory;
}

}  // namespace

ConfigPageRequestFactory absentConfigPageRequests() {
    return [] { return std::make_unique<AbsentConfigPageRequest>(); };
}

void installConfigPageRequests(ConfigPageRequestFactory factory) {
    std::lock_guard lock(installedMutex());
    // Calling an empty std::function throws, so one is never stored.
    installedFactory() = factory ? std::move(factory) : absentConfigPageRequests();
}

std::unique_ptr<ConfigPageRequest> makeInstalledConfigPageRequest() {
    ConfigPageRequestFactory factory;
    {
        // The factory is copied under the lock and called after its release, so a factory may
        // itself install another without deadlock.
        std::lock_guard lock(installedMutex());
        factory = installedFactory();
    }
    return factory();
}
