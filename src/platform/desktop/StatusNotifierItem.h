#pragma once

#include "platform/desktop/TrayIcon.h"
#include "platform/glib/BusConnection.h"
#include "platform/runloop/Clock.h"
#include "platform/view/StatusBar.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

namespace plat {

class DBusMenuExporter;
class RunLoopTimer;

/// One status item shown in the desktop's tray: an `org.kde.StatusNotifierItem`
/// at "/StatusNotifierItem" with its menu at "/MenuBar", on a session-bus
/// connection of its own under "org.kde.StatusNotifierItem-<pid>-<n>". It
/// registers with the tray's watcher whenever one is on the bus; closing
/// the connection takes it off the bus. The tray's clicks reach the item's
/// window as clicks on the icon view.
///
/// Thread contract: made, used and destroyed on the main thread, whose GLib
/// context serves the bus.
class StatusNotifierItem {
public:
    static constexpr const char* kObjectPath = "/StatusNotifierItem";
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
    /// NewIcon signals at most this often.
    static constexpr auto kIconInterval = std::chrono::milliseconds(250);

    /// Published as the `number`th item of this process; nothing, with the
    /// reason in `why`, when the bus cannot be reached or the name owned.
    static std::unique_ptr<StatusNotifierItem> publish(const std::shared_ptr<StatusItem>& item, int number,
                                                       std::string& why);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    const std::string& busName() const { return busName_; }
    /// Before the main loop waits: signals the label, tool tip and icon
    /// that changed; the icon no sooner than `kIconInterval` after the last.
    void refresh();

private:
    StatusNotifierItem(const std::shared_ptr<StatusItem>& item, BusConnection connection, std::string busName);

    bool registerObjects(std::string& why);
    void registerWithWatcher();
    void refreshIcon(View& iconView);
    void emit(const char* signal, GVariant* parameters = nullptr) const;
    GVariant* property(const std::string& name) const;
    GVariant* toolTipValue() const;
    void call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    /// A press and release at the icon view's centre, sent to the item's window.
    static void clickIcon(const StatusItem& item, bool right);

    static void onWatcherAppeared(GDBusConnection*, const char*, const char*, void* self);
    static void onWatcherVanished(GDBusConnection*, const char*, void* self);
    static void onRegistered(GObject* source, GAsyncResult* result, void* self);
    static void onMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* methodName,
                             GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char*, const char*, const char* propertyName,
                                   GError**, void* self);

    const std::weak_ptr<StatusItem> item_;
    BusConnection connection_;
    const std::string busName_;
    GCancellable* const cancellable_;
    unsigned registration_ = 0;
    unsigned watch_ = 0;
    bool watcherSeen_ = false;
    std::unique_ptr<DBusMenuExporter> menu_;

    TrayIcon icon_;
    std::uint64_t iconFingerprint_ = 0;
    bool iconPending_ = false;
    Clock::TimePoint lastIconSignal_ = Clock::TimePoint::min();
    std::shared_ptr<RunLoopTimer> iconTimer_;
    std::string label_;
    StatusItem::ToolTip toolTip_;
};

}  // namespace plat
