#pragma once

#include "platform/notify/UserNotification.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

class UserNotificationCenter;

/// Decides on presentation and hears activations. Held weakly by the centre.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    /// False keeps a delivered banner in the list without showing it.
    virtual bool shouldPresentNotification(UserNotificationCenter& /*center*/,
                                           const UserNotification& /*notification*/) {
        return true;
    }
    /// The user clicked the banner or its action button; the banner's
    /// `activationType` says which.
    virtual void didActivateNotification(UserNotificationCenter& /*center*/,
                                         const std::shared_ptr<UserNotification>& /*notification*/) {}
};

/// What shows the banners on a desktop. Installed by the desktop back-end.
class UserNotificationBackend {
public:
    virtual ~UserNotificationBackend() = default;
    /// Shows the banner; it takes the place of the application's banner that
    /// is still shown, or that was removed since the last delivery.
    virtual void deliver(const std::shared_ptr<UserNotification>& notification) = 0;
    /// Takes the banner off the screen.
    virtual void remove(const std::shared_ptr<UserNotification>& notification) = 0;
};

/// The application's delivered banners. Headless it only keeps the list;
/// with a back-end installed the banners show on the desktop, and the
/// back-end reports activations and closings back.
///
/// Thread contract: main thread only, the back-end's reports included.
class UserNotificationCenter {
public:
    static UserNotificationCenter& defaultUserNotificationCenter();

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const { return delegate_.lock(); }

    /// The name banners carry as their sender.
    void setApplicationName(std::string name) { applicationName_ = std::move(name); }
    const std::string& applicationName() const { return applicationName_; }

    /// nullptr goes back to keeping the list only.
    void setBackend(std::shared_ptr<UserNotificationBackend> backend) { backend_ = std::move(backend); }
    const std::shared_ptr<UserNotificationBackend>& backend() const { return backend_; }

    /// Lists the banner and shows it unless the delegate declines.
    void deliverNotification(const std::shared_ptr<UserNotification>& notification);
    void removeDeliveredNotification(const std::shared_ptr<UserNotification>& notification);
    void removeAllDeliveredNotifications();
    const std::vector<std::shared_ptr<UserNotification>>& deliveredNotifications() const { return delivered_; }

    // ---- The back-end's reports ----
    /// Sets the banner's activation type and tells the delegate.
    void didActivateNotification(const std::shared_ptr<UserNotification>& notification,
                                 UserNotification::ActivationType type);
    /// The banner left the screen by itself or by the user: it leaves the list.
    void didCloseNotification(const std::shared_ptr<UserNotification>& notification);

private:
    /// Out of the list; whether it was there.
    bool unlist(const std::shared_ptr<UserNotification>& notification);

    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    std::string applicationName_;
    std::shared_ptr<UserNotificationBackend> backend_;
    std::vector<std::shared_ptr<UserNotification>> delivered_;
};

}  // namespace plat
