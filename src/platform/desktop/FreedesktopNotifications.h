#pragma once

#include "platform/glib/BusConnection.h"
#include "platform/notify/UserNotificationCenter.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace plat {

class GLibLoopSource;

/// Shows the application's banners through the desktop's notification
/// server ("org.freedesktop.Notifications" at
/// "/org/freedesktop/Notifications") on a session-bus connection of its own.
/// The application has one banner at a time: a delivery replaces the banner
/// still shown, and a removal followed by a delivery in the same turn of the
/// main loop is one replacement, without a flicker. Every call is
/// asynchronous with a deadline of `kCallTimeoutMs`; a banner asked for while
/// a delivery is unanswered waits for that answer, only the newest waiting.
/// Without a server nothing is shown, and the reason is logged once per run.
/// Calls and signals arrive on GLib's default main context, which the main
/// run loop polls.
///
/// Thread contract: made, used and destroyed on the main thread.
class FreedesktopNotifications final : public UserNotificationBackend {
public:
    static constexpr const char* kBusName = "org.freedesktop.Notifications";
    static constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
    static constexpr int kCallTimeoutMs = 5000;
    /// The longest side of a banner's picture, in pixels.
    static constexpr int kMaxImageSide = 128;

    /// Reports activations and closings to `center`.
    explicit FreedesktopNotifications(UserNotificationCenter& center);
    ~FreedesktopNotifications() override;
    FreedesktopNotifications(const FreedesktopNotifications&) = delete;
    FreedesktopNotifications& operator=(const FreedesktopNotifications&) = delete;

    void deliver(const std::shared_ptr<UserNotification>& notification) override;
    void remove(const std::shared_ptr<UserNotification>& notification) override;

private:
    enum class Server { Closed, Asking, Ready, Absent };

    void connect();
    void capabilitiesAnswered(GVariant* reply, const std::string& why);
    void send(std::shared_ptr<UserNotification> notification);
    void notifyAnswered(std::uint32_t id);
    void closeLater();
    void closeShown();
    void signalled(const char* signal, GVariant* parameters);
    /// The banner shown under `id`, when this run delivered it.
    std::shared_ptr<UserNotification> shownUnder(std::uint32_t id) const;

    static void onCapabilities(GObject* source, GAsyncResult* result, void* self);
    static void onNotify(GObject* source, GAsyncResult* result, void* self);
    static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                         GVariant* parameters, void* self);

    UserNotificationCenter& center_;
    std::unique_ptr<GLibLoopSource> loop_;
    BusConnection connection_;
    // Cancelled first when the back-end goes, so no answer reaches it after.
    GCancellable* const cancellable_;
    unsigned subscription_ = 0;
    Server server_ = Server::Closed;
    bool actions_ = false;
    bool bodyMarkup_ = false;
    /// A Notify is unanswered for it.
    std::shared_ptr<UserNotification> sending_;
    /// The newest banner waiting for the server or for `sending_`'s answer.
    std::shared_ptr<UserNotification> waiting_;
    /// The banner on the screen and the server's id of it; 0 when none.
    std::shared_ptr<UserNotification> shown_;
    std::uint32_t shownId_ = 0;
    /// The banner shown or being sent was removed and nothing replaced it yet.
    bool closeWanted_ = false;
    bool closeQueued_ = false;
    /// A token the server gave for the shown banner's next activation.
    std::string activationToken_;
    /// Tells queued work whether the back-end is still there.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace plat
