#pragma once

#include "platform/glib/BusConnection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace plat {

class GLibLoopSource;

/// The running program's end of the session bus's application interface
/// (org.freedesktop.Application, as desktop launchers speak it): it owns a
/// well-known name and takes "Open" (URIs) and "Activate" (come forward)
/// from later starts, which reach it through `handOver`. Calls arrive on
/// GLib's default main context, which the main run loop polls.
///
/// Thread contract: made, used and destroyed on the main thread.
class ApplicationBusService {
public:
    /// URIs handed over; none when the caller only asked the program to
    /// come forward.
    using OpenHandler = std::function<void(const std::vector<std::string>& uris)>;

    /// The object path of a bus name: "/" and the name, dots as slashes.
    static std::string objectPath(const std::string& busName);

    /// Serving on the session bus of the environment with `busName` owned;
    /// nothing when there is no bus or the name is taken, the reason in `why`.
    static std::unique_ptr<ApplicationBusService> publish(const std::string& busName, OpenHandler handler,
                                                          std::string& why);

    /// Hands `uris` to the program that owns `busName` on the bus of
    /// `connection` ("Open"), or asks it to come forward when there are none
    /// ("Activate"). A program that holds its instance lock but has not yet
    /// taken its name is waited for, up to `timeout`, or until `stop` is
    /// asked for. Nothing on success, else the reason.
    static std::optional<std::string> handOver(GDBusConnection* connection, const std::string& busName,
                                               const std::vector<std::string>& uris, std::chrono::milliseconds timeout,
                                               std::stop_token stop);

    /// Gives the name up and stops serving.
    ~ApplicationBusService();
    ApplicationBusService(const ApplicationBusService&) = delete;
    ApplicationBusService& operator=(const ApplicationBusService&) = delete;

private:
    ApplicationBusService(std::string busName, OpenHandler handler, BusConnection connection);

    bool registerAndOwn(std::string& why);
    static void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* methodName,
                             GVariant* parameters, GDBusMethodInvocation* invocation, void* self);

    const std::string busName_;
    const OpenHandler handler_;
    std::unique_ptr<GLibLoopSource> loop_;
    BusConnection connection_;
    unsigned registration_ = 0;
    bool owned_ = false;
};

}  // namespace plat
