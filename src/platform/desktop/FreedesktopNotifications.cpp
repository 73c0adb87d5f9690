/*
 * Sends banners to the notification server as a small state machine driven by D-Bus answers. The
 * first delivery opens the bus and asks for the server's capabilities; the answer makes the server
 * ready or absent. A banner then moves from waiting_ to sending_ to shown_, with at most one in
 * each place and one Notify unanswered at a time. Removals only set closeWanted_, which a later
 * turn of the main loop, or the pending Notify's answer, acts on unless a new delivery cleared it
 * first. Signals count only when they carry the id of the banner shown.
 */
#include "platform/desktop/FreedesktopNotifications.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/glib/GLibLoopSource.h"
#include "platform/glib/PrivateBus.h"
#include "platform/system/SystemLog.h"
#include "platform/view/Application.h"

#include <gio/gio.h>

#include <atomic>
#include <string_view>

namespace plat {
namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultAction = "default";

// One flag for each kind of message, shared by the whole process, so a second back-end does not
// log the same reason again.
std::atomic_flag noServerLogged;
std::atomic_flag notShownLogged;

void logOnce(std::atomic_flag& logged, const std::string& text) {
    // test_and_set answers the flag's earlier value, so only the first caller gets through to the
    // log.
    if (!logged.test_and_set()) systemLog(text);
}

/// GDBus refuses strings that are not UTF-8: invalid bytes become U+FFFD.
std::string validUtf8(const std::string& text) {
    // The length is passed along, so a NUL byte inside the text is replaced as well instead of
    // cutting it short.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

/// The server reads the body as markup: a name must not style or hide it.
std::string escapedMarkup(const std::string& text) {
    // Each input character is looked at once, so the ampersand of an entity written here is not
    // escaped a second time.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// Packs the picture as the "image-data" hint wants it: width, height, bytes per row, has alpha, 8
// bits per sample, 4 channels, then the pixels. The pixels are copied into the variant. The result
// is a floating reference, which the hints builder takes over.
GVariant* imageData(const UserNotificationImage& image) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.rgba.data(), image.rgba.size(), 1);
    return g_variant_new("(iiibii@ay)", image.width, image.height, image.rowStride, TRUE, 8, 4, bytes);
}

/// Whether an asynchronous call ended because the back-end went away.
bool cancelled(GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

/// Ends an asynchronous call whose answer is not needed.
void ignoreAnswer(GObject* source, GAsyncResult* result, void*) {
    GError* error = nullptr;
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
        g_variant_unref(reply);
    }
    g_clear_error(&error);
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(UserNotificationCenter& center)
    : center_(center), loop_(std::make_unique<GLibLoopSource>()), cancellable_(g_cancellable_new()) {}

// Opens the connection and asks what the server can do. With no bus the state becomes Absent,
// which nothing here ever leaves, so later deliveries return at once.
void FreedesktopNotifications::connect() {
    std::string why;
    connection_ = openPrivateBus(G_BUS_TYPE_SESSION, why);
    if (!connection_) {
        server_ = Server::Absent;
        logOnce(noServerLogged, "Banners: no notification server on the session bus: " + why);
        return;
    }
    server_ = Server::Asking;
    // The player lives on when the bus goes away; GDBus would end the process.
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
    subscription_ = g_dbus_connection_signal_subscribe(connection_.get(), kBusName, kInterface, nullptr, kObjectPath,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &FreedesktopNotifications::onSignal, this, nullptr);
    // Nothing is sent until this is answered, because the answer decides whether banners carry
    // actions and whether their body is escaped.
    g_dbus_connection_call(connection_.get(), kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_,
                           &FreedesktopNotifications::onCapabilities, this);
}

FreedesktopNotifications::~FreedesktopNotifications() {
    // Calls still pending now end as cancelled, and their callbacks then leave this object alone.
    g_cancellable_cancel(cancellable_);
    if (connection_) {
        g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
        // A removal still queued is sent, so no banner outlives the program.
        if (closeWanted_ && shownId_ != 0) {
            // Passes no cancellable, since the member's is already cancelled and would stop this
            // call too. The flush below pushes the message out before the connection goes.
            g_dbus_connection_call(connection_.get(), kBusName, kObjectPath, kInterface, "CloseNotification",
                                   g_variant_new("(u)", shownId_), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                   nullptr, &ignoreAnswer, nullptr);
        }
        g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
    }
    g_object_unref(cancellable_);
}

void FreedesktopNotifications::deliver(const std::shared_ptr<UserNotification>& notification) {
    // Connected at the first banner, so a run that shows none never asks the bus.
    if (server_ == Server::Closed) connect();
    if (server_ == Server::Absent) return;
    // It takes the place of a banner removed in this turn.
    closeWanted_ = false;
    if (server_ == Server::Asking || sending_) {
        // Overwrites an older waiting banner. With A being sent, delivering B and then C drops B,
        // and C goes out after A's answer.
        waiting_ = notification;
        return;
    }
    send(notification);
}

// Banners are told apart by pointer, not by content. One that only waits was never sent, so
// forgetting it is enough; one that is neither waiting, shown nor being sent is ignored.
void FreedesktopNotifications::remove(const std::shared_ptr<UserNotification>& notification) {
    if (notification == waiting_) waiting_.reset();
    if (notification != shown_ && notification != sending_) return;
    closeWanted_ = true;
    closeLater();
}

void FreedesktopNotifications::closeLater() {
    // Several removals in one turn share a single queued block.
    if (std::exchange(closeQueued_, true)) return;
    // Deferring the close gives a delivery in the same turn the chance to clear closeWanted_ and
    // replace the banner instead. The weak life_ is checked before any member is touched, since
    // the back-end may be gone when the block runs.
    DispatchQueue::main()->async([this, life = std::weak_ptr<int>(life_)] {
        if (life.expired()) return;
        closeQueued_ = false;
        closeShown();
    });
}

void FreedesktopNotifications::closeShown() {
    // A banner still being sent is closed once its id is known.
    if (!closeWanted_ || sending_) return;
    closeWanted_ = false;
    // There is nothing to close when the server already reported the banner closed or never gave
    // it an id.
    if (shownId_ == 0) return;
    g_dbus_connection_call(connection_.get(), kBusName, kObjectPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", shownId_), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                           cancellable_, &ignoreAnswer, nullptr);
    // Forgotten without waiting for the server, so the NotificationClosed signal that follows
    // matches no banner and the center hears no closing for its own removal.
    shown_.reset();
    shownId_ = 0;
}

void FreedesktopNotifications::capabilitiesAnswered(GVariant* reply, const std::string& why) {
    if (!reply) {
        server_ = Server::Absent;
        // A banner that waited for the server is dropped, as no later answer would send it.
        waiting_.reset();
        logOnce(noServerLogged, "Banners: no notification server on the session bus: " + why);
        return;
    }
    server_ = Server::Ready;
    GVariantIter* iter = nullptr;
    // This allocates the iterator, which must be freed after the loop. The strings read with "&s"
    // belong to the reply and are used only while it lives.
    g_variant_get(reply, "(as)", &iter);
    const gchar* capability = nullptr;
    while (g_variant_iter_next(iter, "&s", &capability)) {
        const std::string_view name(capability);
        if (name == "actions") actions_ = true;
        if (name == "body-markup") bodyMarkup_ = true;
    }
    g_variant_iter_free(iter);
    // Empty when the banner was removed before the server answered. Emptied before the call, so
    // that the answer to this Notify does not send the same banner again.
    if (waiting_) send(std::exchange(waiting_, nullptr));
}

// Builds and sends one Notify. The server must be ready and no other banner in sending_, which the
// callers see to.
void FreedesktopNotifications::send(std::shared_ptr<UserNotification> notification) {
    const UserNotification& banner = *notification;
    const std::string appName = validUtf8(center_.applicationName());
    std::string summary = validUtf8(banner.title);
    // Some servers drop a banner without a summary.
    if (summary.empty()) summary = appName;
    std::string body = validUtf8(banner.subtitle);
    // Only for a server that reads markup; another one would show the entities as literal text.
    if (bodyMarkup_) body = escapedMarkup(body);

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (actions_) {
        // The list holds pairs of key and label. The key comes back in ActionInvoked, where
        // signalled compares it with the same constant and action identifier.
        g_variant_builder_add(&actions, "s", kDefaultAction);
        g_variant_builder_add(&actions, "s", "");
        if (banner.hasActionButton) {
            g_variant_builder_add(&actions, "s", validUtf8(banner.actionIdentifier).c_str());
            g_variant_builder_add(&actions, "s", validUtf8(banner.actionButtonTitle).c_str());
        }
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (banner.contentImage) g_variant_builder_add(&hints, "{sv}", "image-data", imageData(*banner.contentImage));

    // The banner reference above stays valid, because sending_ now owns the same object.
    sending_ = std::move(notification);
    // shownId_ is the id to replace: 0 asks for a new banner, while 7 puts this one in the place
    // of banner 7. The -1 leaves the display time to the server. The call consumes both builders.
    g_dbus_connection_call(connection_.get(), kBusName, kObjectPath, kInterface, "Notify",
                           g_variant_new("(susssasa{sv}i)", appName.c_str(), shownId_, "", summary.c_str(),
                                         body.c_str(), &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_,
                           &FreedesktopNotifications::onNotify, this);
}

// Settles the banner in sending_; an id of 0 stands for a failed call. The order matters: sending_
// must be empty before send or closeShown runs, as closeShown does nothing while a banner is being
// sent.
void FreedesktopNotifications::notifyAnswered(std::uint32_t id) {
    // Without an answer no banner counts as shown.
    shown_ = id != 0 ? std::exchange(sending_, nullptr) : nullptr;
    sending_.reset();
    shownId_ = id;
    // A token received for the banner before this one must not serve the new one.
    activationToken_.clear();
    if (waiting_) {
        // The waiting banner replaces the one just answered under its id, so a removal asked for
        // in the meantime needs no call of its own.
        closeWanted_ = false;
        send(std::exchange(waiting_, nullptr));
    } else {
        // Carries out a removal that came during the send: A is delivered and removed, the answer
        // brings id 7, and only now can 7 be closed.
        closeShown();
    }
}

std::shared_ptr<UserNotification> FreedesktopNotifications::shownUnder(std::uint32_t id) const {
    // The server may signal about banners of other programs, so anything but the current id yields
    // nullptr.
    return id != 0 && id == shownId_ ? shown_ : nullptr;
}

// Handles the server's signals. Parameters are unpacked only after their type was checked, so a
// signal of another shape is ignored. The activation token comes in a signal of its own and is
// kept until ActionInvoked uses it.
void FreedesktopNotifications::signalled(const char* signal, GVariant* parameters) {
    const std::string_view name(signal);
    guint32 id = 0;
    if (name == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* token = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &token);
        if (shownUnder(id)) activationToken_ = token;
    } else if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const gchar* key = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &key);
        const auto banner = shownUnder(id);
        if (!banner) return;
        using Type = UserNotification::ActivationType;
        // A key that matches neither action is still reported to the center, as None.
        Type type = Type::None;
        if (std::string_view(key) == kDefaultAction) type = Type::ContentsClicked;
        else if (banner->hasActionButton && key == banner->actionIdentifier) type = Type::ActionButtonClicked;
        // Handed over before the center is told, so the token is in place when the activation is
        // handled, and moved out so that it serves one activation only.
        if (!activationToken_.empty()) Application::shared().setActivationToken(std::exchange(activationToken_, {}));
        center_.didActivateNotification(banner, type);
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        const auto banner = shownUnder(id);
        if (!banner) return;
        // Cleared before the center is told: if it delivers a new banner from that call, no closed
        // id is sent as the one to replace. The local banner keeps the object alive until then.
        shown_.reset();
        shownId_ = 0;
        activationToken_.clear();
        center_.didCloseNotification(banner);
    }
}

void FreedesktopNotifications::onCapabilities(GObject* source, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // After a cancellation self may already be destroyed, so it is not touched. A null error,
    // meaning success, does not count as cancelled.
    if (!cancelled(error)) {
        static_cast<FreedesktopNotifications*>(self)->capabilitiesAnswered(reply, error ? error->message : "");
    }
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
}

void FreedesktopNotifications::onNotify(GObject* source, GAsyncResult* result, void* self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!cancelled(error)) {
        guint32 id = 0;
        if (reply) g_variant_get(reply, "(u)", &id);
        else logOnce(notShownLogged, std::string("Banners: a banner was not shown: ") + (error ? error->message : ""));
        // Called after a failure too, with id 0; otherwise sending_ would stay set and hold up
        // every later banner.
        static_cast<FreedesktopNotifications*>(self)->notifyAnswered(id);
    }
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
}

void FreedesktopNotifications::onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                        GVariant* parameters, void* self) {
    static_cast<FreedesktopNotifications*>(self)->signalled(signal, parameters);
}

}  // namespace plat
