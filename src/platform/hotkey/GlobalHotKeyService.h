#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plat {

/// One combination asked of the system: the virtual key code and modifier
/// mask in stored form (command 0x100, shift 0x200, option 0x800, control
/// 0x1000), the id its presses report, and the name and description under
/// which a desktop that lists shortcuts shows it.
struct HotKeyRequest {
    int code = 0;
    unsigned mask = 0;
    int id = 0;
    std::string name;
    std::string description;
};

/// The system's service of keys that work while another program is in
/// front. One press handler for every registration; a press calls it with
/// the registration's id on the main thread.
///
/// The back-end is chosen once, at the first `shared()`: the desktop portal
/// where its global-shortcuts interface answers on the session bus, else
/// the one the desktop back-end offered (X11 key grabs), else an in-memory
/// registry that has no system-wide keys.
///
/// Thread contract: main thread only.
class GlobalHotKeyService {
public:
    using Registration = std::uint64_t;
    using Handler = std::function<void(int id)>;
    using Factory = std::function<std::unique_ptr<GlobalHotKeyService>()>;

    virtual ~GlobalHotKeyService() = default;

    /// Shared: a holder of registrations keeps the back-end it registered
    /// with, so that it can release them even while the program exits.
    static std::shared_ptr<GlobalHotKeyService> shared();
    /// Replaces the chosen back-end (tests); nullptr chooses again at the next `shared()`.
    static void install(std::shared_ptr<GlobalHotKeyService> service);
    /// The desktop's own back-end, tried when the portal is absent; it
    /// answers nullptr when it cannot serve.
    static void setDesktopFactory(Factory factory);

    /// Replaces the press handler.
    virtual void installHandler(Handler handler) = 0;
    virtual void removeHandler() = 0;
    /// The registration, or nothing when the system refuses the combination.
    virtual std::optional<Registration> registerHotKey(const HotKeyRequest& request) = 0;
    virtual void unregister(Registration registration) = 0;
};

}  // namespace plat
