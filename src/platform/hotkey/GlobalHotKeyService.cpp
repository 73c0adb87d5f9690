/*
 * Picks the hot key back-end lazily and holds it in one static pointer that tests can replace.
 * Holders of the old pointer keep that back-end alive after a replacement.
 */
#include "platform/hotkey/GlobalHotKeyService.h"

#include "platform/hotkey/MemoryHotKeys.h"
#include "platform/hotkey/PortalHotKeys.h"

namespace plat {
namespace {

std::shared_ptr<GlobalHotKeyService>& chosen() {
    static std::shared_ptr<GlobalHotKeyService> service;
    return service;
}

GlobalHotKeyService::Factory& desktopFactory() {
    static GlobalHotKeyService::Factory factory;
    return factory;
}

std::unique_ptr<GlobalHotKeyService> choose() {
    if (auto portal = PortalHotKeys::open()) return portal;
    // An unset factory or one that answers null falls through to the in-memory registry.
    if (desktopFactory()) {
        if (auto desktop = desktopFactory()()) return desktop;
    }
    return std::make_unique<MemoryHotKeys>();
}

}  // namespace

std::shared_ptr<GlobalHotKeyService> GlobalHotKeyService::shared() {
    auto& service = chosen();
    if (!service) service = choose();
    return service;
}

void GlobalHotKeyService::install(std::shared_ptr<GlobalHotKeyService> service) { chosen() = std::move(service); }

// Matters only before a back-end is chosen; one already in place stays.
void GlobalHotKeyService::setDesktopFactory(Factory factory) { desktopFactory() = std::move(factory); }

}  // namespace plat
