#pragma once

#include "platform/hotkey/GlobalHotKeyService.h"

#include <map>
#include <set>
#include <utility>

namespace plat {

/// Registrations kept in memory, where the system offers no keys that work
/// while another program is in front (headless, Wayland without the
/// portal). Tests refuse combinations and press registered ones.
class MemoryHotKeys final : public GlobalHotKeyService {
public:
    /// Says once per run that no system-wide keys exist.
    MemoryHotKeys();

    void installHandler(Handler handler) override { handler_ = std::move(handler); }
    void removeHandler() override { handler_ = nullptr; }
    std::optional<Registration> registerHotKey(const HotKeyRequest& request) override;
    void unregister(Registration registration) override { registrations_.erase(registration); }

    /// Later registrations of the combination are refused, as another
    /// program holding it would have them refused.
    void refuse(int code, unsigned mask) { refused_.emplace(code, mask); }
    /// Presses the combination: the handler hears the id of the newest
    /// registration of it. False when none is registered or no handler is in.
    bool press(int code, unsigned mask) const;
    std::size_t registrationCount() const { return registrations_.size(); }
    bool hasHandler() const { return static_cast<bool>(handler_); }

private:
    Handler handler_;
    std::map<Registration, HotKeyRequest> registrations_;
    std::set<std::pair<int, unsigned>> refused_;
    Registration next_ = 1;
};

}  // namespace plat
