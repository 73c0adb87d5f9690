#pragma once

#include "platform/hotkey/GlobalHotKeyService.h"

#include <map>
#include <memory>

namespace plat {

/// System-wide keys on an X display that GDK's X11 back-end drives: a key
/// grab on the root window per combination, repeated for every state of
/// Num Lock and Caps Lock, and presses read by a GDK filter on the root
/// window (so on the main thread, which runs GTK). A grab another client
/// holds is refused.
///
/// Thread contract: main thread only.
class X11HotKeys final : public GlobalHotKeyService {
public:
    /// The back-end on GDK's default display; nullptr when that is not X11.
    static std::unique_ptr<GlobalHotKeyService> open();
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    void installHandler(Handler handler) override;
    void removeHandler() override;
    std::optional<Registration> registerHotKey(const HotKeyRequest& request) override;
    void unregister(Registration registration) override;

    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;
        int id = 0;
    };

private:
    friend bool deliverHotKeyPress(const X11HotKeys& keys, unsigned keycode, unsigned state);
    struct Display;
    explicit X11HotKeys(std::unique_ptr<Display> display);

    /// Asks for the grab in every lock variant; false when the server refused one.
    bool grab(const Grab& grab) const;
    void ungrab(const Grab& grab) const;
    /// The id of the newest registration of the pressed key and modifiers.
    std::optional<int> pressed(unsigned keycode, unsigned state) const;

    std::unique_ptr<Display> display_;
    Handler handler_;
    bool filtering_ = false;
    std::map<Registration, Grab> grabs_;
    Registration next_ = 1;
};

}  // namespace plat
