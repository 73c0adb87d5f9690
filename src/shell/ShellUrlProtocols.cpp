/*
 * Turns a protocol class name into an object through the class registry and puts that object into
 * the shared URL protocol registry under the same name. The adapter holds no state, so its
 * instances all act on the same two registries.
 */
#include "shell/ShellUrlProtocols.h"

#include "foundation/LogHelper.h"
#include "platform/app/ClassRegistry.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "service/offline/ADZipURLProtocol.h"

#include <mutex>
#include <string>

namespace {

class RegistryURLProtocols final : public URLProtocols {
public:
    RegistryURLProtocols() {
        // The flag is static, so later instances do not offer the offline pages' builder a second
        // time.
        static std::once_flag offered;
        std::call_once(offered, ADZipURLProtocol::registerBuilder);
    }

    void registerClass(std::string_view protocolClass) override {
        const auto made = plat::ClassRegistry<plat::UrlProtocolClass>::shared().create(protocolClass);
        if (!made) {
            PLIMO_LOG_ERROR("URLProtocols", "no URL protocol class named %.*s", static_cast<int>(protocolClass.size()),
                            protocolClass.data());
            return;
        }
        plat::UrlProtocolRegistry::shared().registerClass(std::string(protocolClass), made);
    }
    void unregisterClass(std::string_view protocolClass) override {
        plat::UrlProtocolRegistry::shared().unregisterClass(protocolClass);
    }
};

}  // namespace

std::shared_ptr<URLProtocols> shellUrlProtocols() { return std::make_shared<RegistryURLProtocols>(); }
