/*
 * Checks how the notification centre keeps its list of delivered banners and passes events between
 * a back-end, which shows them, and a delegate, which decides on presenting them and hears of
 * activations. Recording versions of both note the calls they get. The tests play the back-end's
 * part by calling didActivateNotification and didCloseNotification themselves.
 */
#include "platform/notify/UserNotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using plat::UserNotification;
using plat::UserNotificationCenter;

namespace {

using Banner = std::shared_ptr<UserNotification>;

// Each call makes a new object, and lists of banners compare by pointer, so a match means the very
// same banner and not just an equal title.
Banner banner(const std::string& title) {
    auto made = std::make_shared<UserNotification>();
    made->title = title;
    return made;
}

/// Writes down what the centre asks of a back-end.
class RecordingBackend final : public plat::UserNotificationBackend {
public:
    // Only the title is noted, so banners within one test need different titles to be told apart.
    void deliver(const Banner& notification) override { events.push_back("deliver " + notification->title); }
    void remove(const Banner& notification) override { events.push_back("remove " + notification->title); }
    std::vector<std::string> events;
};

// Refuses to present banners titled "hidden", accepts the rest, and keeps those activated.
class RecordingDelegate final : public plat::UserNotificationCenterDelegate {
public:
    bool shouldPresentNotification(UserNotificationCenter&, const UserNotification& notification) override {
        return notification.title != "hidden";
    }
    void didActivateNotification(UserNotificationCenter&, const Banner& notification) override {
        activated.push_back(notification);
    }
    std::vector<Banner> activated;
};

}  // namespace

TEST(UserNotificationCenter, HeadlessItOnlyKeepsTheDeliveredList) {
    // Neither a back-end nor a delegate is set, and the list has to work without them.
    UserNotificationCenter center;
    const auto first = banner("first");
    const auto second = banner("second");
    center.deliverNotification(first);
    center.deliverNotification(second);
    // Delivering a listed banner again moves it to the end: first, second becomes second, first.
    center.deliverNotification(first);
    EXPECT_EQ(center.deliveredNotifications(), (std::vector<Banner>{second, first})) << "a banner is listed once";
    center.removeDeliveredNotification(second);
    EXPECT_EQ(center.deliveredNotifications(), std::vector<Banner>{first});
    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(center.deliveredNotifications().empty());
}

TEST(UserNotificationCenter, TheBackEndShowsWhatTheDelegateLetsPresentAndRemovesWhatWasListed) {
    UserNotificationCenter center;
    const auto backend = std::make_shared<RecordingBackend>();
    const auto delegate = std::make_shared<RecordingDelegate>();
    center.setBackend(backend);
    center.setDelegate(delegate);
    const auto shown = banner("shown");
    const auto hidden = banner("hidden");
    center.deliverNotification(shown);
    center.deliverNotification(hidden);
    EXPECT_EQ(center.deliveredNotifications().size(), 2u) << "a banner not presented is still delivered";
    // Both banners are listed, so the back-end is asked to remove "hidden" too, although it was
    // never asked to show it.
    center.removeAllDeliveredNotifications();
    // The list is already empty, so this adds no second "remove shown" to the events.
    center.removeDeliveredNotification(shown);
    EXPECT_EQ(backend->events, (std::vector<std::string>{"deliver shown", "remove shown", "remove hidden"}));
}

TEST(UserNotificationCenter, ActivationsReachTheLiveDelegateAndClosedBannersLeaveTheList) {
    UserNotificationCenter center;
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    const auto shown = banner("shown");
    center.deliverNotification(shown);
    // The activation type is written into the banner, and the delegate gets that same banner.
    center.didActivateNotification(shown, UserNotification::ActivationType::ActionButtonClicked);
    ASSERT_EQ(delegate->activated, std::vector<Banner>{shown});
    EXPECT_EQ(shown->activationType, UserNotification::ActivationType::ActionButtonClicked);
    // A banner closed on the back-end's side leaves the list without a call to remove it.
    center.didCloseNotification(shown);
    EXPECT_TRUE(center.deliveredNotifications().empty());

    // The delegate is held weakly.
    const std::weak_ptr<RecordingDelegate> gone = delegate;
    // This drops the test's own hold; expiring at once proves that the centre has none.
    delegate.reset();
    EXPECT_TRUE(gone.expired());
    // With no delegate left the activation reaches nobody, and the call still has to return
    // normally.
    center.didActivateNotification(shown, UserNotification::ActivationType::ContentsClicked);
    EXPECT_EQ(center.delegate(), nullptr);
}
