#pragma once

#include "support/BusObjectThread.h"

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace test {

/// The desktop portal's global shortcuts as a test serves them on the
/// session bus: it owns the portal's name, opens a session, binds every
/// shortcut asked but the ones it was told to leave out, and emits
/// presses. Calls are answered on a thread of its own.
class FakePortal {
public:
    explicit FakePortal(std::set<std::string> leaveOut);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    /// Emits "Activated" for the shortcut in the open session, or in another.
    void activate(const std::string& name, bool otherSession = false);

    /// Method names in the order called.
    std::vector<std::string> calls() const;
    /// The preferred trigger and description of each shortcut last asked.
    std::map<std::string, std::pair<std::string, std::string>> lastBound() const;

private:
    void answer(GDBusMethodInvocation* invocation, const std::string& sender, const std::string& token,
                GVariant* results);
    static void onCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    const std::set<std::string> leaveOut_;
    guint object_ = 0;
    BusObjectThread server_;
    // Closed before the server's context goes.
    plat::BusConnection connection_;

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, std::pair<std::string, std::string>> bound_;
    std::string session_;
};

}  // namespace test
