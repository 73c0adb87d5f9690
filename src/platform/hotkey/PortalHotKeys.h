#pragma once

#include "platform/hotkey/GlobalHotKeyService.h"

#include <memory>

namespace plat {

/// System-wide keys through the desktop portal's global shortcuts on the
/// session bus: one session per run, every registration bound under its
/// name (the setting key) with its combination as the preferred trigger.
/// The user may approve other triggers than the ones asked, which is the
/// portal's rule; a shortcut the portal's answer leaves out is refused.
/// The bus is read on a thread of this object's own, joined when it goes;
/// presses reach the handler on the main thread.
///
/// Thread contract: main thread only.
class PortalHotKeys final : public GlobalHotKeyService {
public:
    /// The back-end when the portal's global-shortcuts interface answers its
    /// "version" property and a session opens; nullptr otherwise.
    static std::unique_ptr<GlobalHotKeyService> open();
    ~PortalHotKeys() override;
    PortalHotKeys(const PortalHotKeys&) = delete;
    PortalHotKeys& operator=(const PortalHotKeys&) = delete;

    void installHandler(Handler handler) override;
    void removeHandler() override;
    std::optional<Registration> registerHotKey(const HotKeyRequest& request) override;
    void unregister(Registration registration) override;

    struct Bus;

private:
    explicit PortalHotKeys(std::unique_ptr<Bus> bus);

    std::unique_ptr<Bus> bus_;
    std::shared_ptr<Handler> handler_;
};

/// The portal's trigger text for a stored-form combination ("CTRL+ALT+space");
/// empty when the key has no name there.
std::string portalTrigger(int code, unsigned mask);

}  // namespace plat
