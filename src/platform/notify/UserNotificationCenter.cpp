/*
 * Keeps the list of delivered banners and passes them between the application's delegate and an
 * optional back-end. Delivery lists the banner, asks the delegate and then shows it, so a declined
 * banner stays listed. Removal works on the list first and calls the back-end afterwards, which
 * lets the back-end report a closing in the middle without harm.
 */
#include "platform/notify/UserNotificationCenter.h"

#include <algorithm>
#include <utility>

namespace plat {

UserNotificationCenter& UserNotificationCenter::defaultUserNotificationCenter() {
    static UserNotificationCenter center;
    return center;
}

void UserNotificationCenter::deliverNotification(const std::shared_ptr<UserNotification>& notification) {
    if (!notification) return;
    // A banner delivered again moves to the end instead of being listed twice.
    unlist(notification);
    delivered_.push_back(notification);
    const auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldPresentNotification(*this, *notification)) return;
    if (backend_) backend_->deliver(notification);
}

void UserNotificationCenter::removeDeliveredNotification(const std::shared_ptr<UserNotification>& notification) {
    // The list is updated even without a back-end, and a banner that is no longer listed is not
    // passed on.
    if (unlist(notification) && backend_) backend_->remove(notification);
}

void UserNotificationCenter::removeAllDeliveredNotifications() {
    // The back-end may report back while it removes: work on a copy.
    const auto removed = std::exchange(delivered_, {});
    if (!backend_) return;
    for (const auto& notification : removed) backend_->remove(notification);
}

void UserNotificationCenter::didActivateNotification(const std::shared_ptr<UserNotification>& notification,
                                                     UserNotification::ActivationType type) {
    notification->activationType = type;
    if (const auto delegate = delegate_.lock()) delegate->didActivateNotification(*this, notification);
}

void UserNotificationCenter::didCloseNotification(const std::shared_ptr<UserNotification>& notification) {
    unlist(notification);
}

bool UserNotificationCenter::unlist(const std::shared_ptr<UserNotification>& notification) {
    // Compares pointers, so two banners with equal text stay distinct.
    return std::erase(delivered_, notification) > 0;
}

}  // namespace plat
