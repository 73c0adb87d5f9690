// The banners through the desktop's notification server: a server of the
// test's own on a private session bus, served on a thread of its own.
#include "PrivateSessionBus.h"
#include "support/FakeNotificationServer.h"

#include "platform/desktop/FreedesktopNotifications.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemLog.h"
#include "platform/view/Application.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;
using plat::UserNotification;
using Server = test::FakeNotificationServer;

namespace {

using Banner = std::shared_ptr<UserNotification>;

// The identifier given here is the key that goes out with the button's label, and the one the
// server sends back when the button is pressed.
Banner banner(const std::string& title, const std::string& subtitle = "Singer") {
    auto made = std::make_shared<UserNotification>();
    made->title = title;
    made->subtitle = subtitle;
    made->hasActionButton = true;
    made->actionButtonTitle = "跳过";
    made->actionIdentifier = "skip";
    return made;
}

// Keeps a copy of the activation type beside each banner. The banner is a shared object whose type
// may differ at the next activation, so reading it later would lose what was reported earlier.
class Activations final : public plat::UserNotificationCenterDelegate {
public:
    void didActivateNotification(plat::UserNotificationCenter&, const Banner& notification) override {
        activated.emplace_back(notification, notification->activationType);
    }
    std::vector<std::pair<Banner, UserNotification::ActivationType>> activated;
};

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test's body from running without a bus. No back-end is
    // installed yet: each test does that through serve, or through install alone where no server
    // should answer.
    void SetUp() override {
        ASSERT_TRUE(bus.started()) << "no dbus-daemon";
        center.setApplicationName("plimo");
        center.setDelegate(activations);
    }

    /// Starts the server with `capabilities` and installs the back-end.
    Server& serve(std::vector<std::string> capabilities = {"actions", "body"}) {
        // One owner at a time: the name is not queued for.
        server.reset();
        server = std::make_unique<Server>(std::move(capabilities));
        // The server is up before the back-end is made, and each call makes a new back-end, so
        // nothing learnt from an earlier server, such as its capabilities or a banner's id,
        // carries over.
        install();
        return *server;
    }
    void install() { center.setBackend(std::make_shared<plat::FreedesktopNotifications>(center)); }

    /// Turns the main loop until the server has had `count` banners.
    bool notified(std::size_t count) const {
        // The server counts on its own thread while this one turns the loop. A banner counts once
        // it has been received, which can be before it has been answered.
        return plat::RunLoop::main().runUntil([&] { return server->notified().size() >= count; }, test::scaled(10s));
    }
    /// Turns the main loop a little, for what should not come.
    static void settle() {
        // The condition never holds, so this takes the full 300 ms each time.
        plat::RunLoop::main().runUntil([] { return false; }, 300ms);
    }

    // Declared first, so the bus is up before the centre and the server are made and goes only
    // after both are gone.
    const test::PrivateSessionBus bus;
    plat::UserNotificationCenter center;
    const std::shared_ptr<Activations> activations = std::make_shared<Activations>();
    std::unique_ptr<Server> server;
};

TEST_F(FreedesktopNotificationsTest, ABannerIsOneNotifyShapedByWhatTheServerSpeaks) {
    struct Case {
        std::vector<std::string> capabilities;
        std::vector<std::string> actions;
        std::string body;
    };
    // Actions are sent as pairs of key and label; the default one, for a click on the banner
    // itself, has an empty label. A server without actions gets none, although the banner has a
    // button. The body is escaped only for a server that reads markup, since another would show
    // the escapes as text.
    const std::vector<Case> cases{
        {{"actions", "body", "body-markup"}, {"default", "", "skip", "跳过"}, "A&amp;B &lt;Live&gt;"},
        {{"body"}, {}, "A&B <Live>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        serve(c.capabilities);
        center.deliverNotification(banner("Song", "A&B <Live>"));
        ASSERT_TRUE(notified(1));
        const auto sent = server->notified().front();
        EXPECT_EQ(sent.appName, "plimo");
        EXPECT_EQ(sent.replacesId, 0u);
        EXPECT_EQ(sent.summary, "Song");
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.actions, c.actions);
        // −1 leaves it to the server how long the banner stays.
        EXPECT_EQ(sent.expireTimeout, -1);
        EXPECT_FALSE(sent.image);
        // The back-end goes first, so clearing the list afterwards has nothing to send a close
        // through and the next round starts empty.
        center.setBackend(nullptr);
        center.removeAllDeliveredNotifications();
    }
}

TEST_F(FreedesktopNotificationsTest, TextIsMadeValidAndAnEmptySummaryBecomesTheApplicationsName) {
    // D-Bus strings have to be valid UTF-8, so broken bytes must be replaced before the call. The
    // literal below is split because e is a hex digit and would otherwise be read as part of the
    // escape before it.
    serve();
    center.deliverNotification(banner("",
                                      "Sing\xff\xfe"
                                      "er"));
    ASSERT_TRUE(notified(1));
    center.deliverNotification(banner("So\xc3ng"));
    ASSERT_TRUE(notified(2));
    const auto sent = server->notified();
    EXPECT_EQ(sent[0].summary, "plimo");
    // Each broken byte becomes a replacement character of its own: FF and FE give two. In the last
    // title C3 begins a sequence that n does not continue, which gives one.
    EXPECT_EQ(sent[0].body, "Sing\uFFFD\uFFFDer");
    EXPECT_EQ(sent[1].summary, "So\uFFFDng");
}

TEST_F(FreedesktopNotificationsTest, TheCoverGoesAsImageDataOfItsPixels) {
    serve();
    auto picture = std::make_shared<plat::UserNotificationImage>();
    picture->width = 2;
    picture->height = 1;
    picture->rowStride = 8;
    // Two pixels of four bytes each, hence the stride of 8: opaque red, then blue at about half
    // alpha. The bytes are expected to arrive unchanged, with the blue not multiplied by its
    // alpha.
    picture->rgba = {255, 0, 0, 255, 0, 0, 255, 128};
    const auto withCover = banner("Song");
    withCover->contentImage = picture;
    center.deliverNotification(withCover);
    ASSERT_TRUE(notified(1));
    const auto image = server->notified().front().image;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->rowStride, 8);
    EXPECT_TRUE(image->hasAlpha);
    EXPECT_EQ(image->bitsPerSample, 8);
    EXPECT_EQ(image->channels, 4);
    EXPECT_EQ(image->data, picture->rgba);
}

TEST_F(FreedesktopNotificationsTest, TheNextBannerReplacesTheOneShownWithoutClosingIt) {
    serve();
    center.deliverNotification(banner("First"));
    ASSERT_TRUE(notified(1));
    // A banner can be listed before it has its id, which reads 0 until then, so the id is awaited
    // before it is used.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return server->notified()[0].id != 0; }, test::scaled(10s)));
    const std::uint32_t first = server->notified()[0].id;
    // As the banners do it: every delivered banner goes, then the new one comes.
    center.removeAllDeliveredNotifications();
    // The loop does not turn between the removal and this delivery, which lets the back-end join
    // the two into one replacement instead of a close and a new banner.
    center.deliverNotification(banner("Second"));
    ASSERT_TRUE(notified(2));
    settle();
    EXPECT_EQ(server->notified()[1].replacesId, first);
    EXPECT_TRUE(server->closed().empty()) << "the replaced banner was closed first";
    // The capabilities are asked for once and used again for the second banner.
    EXPECT_EQ(server->capabilityQueries(), 1);

    // Removed alone, the banner shown is closed, and the next replaces nothing.
    center.removeAllDeliveredNotifications();
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !server->closed().empty(); }, test::scaled(10s)));
    // The id closed is the first one's, although the second banner is the one shown: a replacement
    // keeps the id of what it replaces.
    EXPECT_EQ(server->closed(), std::vector<std::uint32_t>{first});
    center.deliverNotification(banner("Third"));
    ASSERT_TRUE(notified(3));
    EXPECT_EQ(server->notified()[2].replacesId, 0u);
}

TEST_F(FreedesktopNotificationsTest, ActivationsOfThisRunsBannerReachTheCentreAndAClosedOneIsForgotten) {
    serve();
    const auto shown = banner("Song");
    center.deliverNotification(shown);
    ASSERT_TRUE(notified(1));
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return server->notified()[0].id != 0; }, test::scaled(10s)));
    const std::uint32_t id = server->notified()[0].id;
    using Type = UserNotification::ActivationType;
    const auto heard = [&](std::size_t count) {
        return plat::RunLoop::main().runUntil([&] { return activations->activated.size() >= count; },
                                              test::scaled(10s));
    };

    // Sent ahead of the real signals. Signals arrive in order, so if this foreign id were heard,
    // it would be the first entry and fail the comparison below.
    server->actionInvoked(id + 7, "skip");
    server->activationToken(id, "token-1");
    server->actionInvoked(id, "skip");
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(activations->activated[0], std::pair(shown, Type::ActionButtonClicked)) << "another id was heard";
    // The token was sent before the action, so it is already stored when the activation has been
    // heard.
    EXPECT_EQ(plat::Application::shared().takeActivationToken(), "token-1");
    server->actionInvoked(id, "default");
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(activations->activated[1].second, Type::ContentsClicked);
    server->actionInvoked(id, "other");
    ASSERT_TRUE(heard(3));
    // A key that is neither the banner's own nor the default still reaches the delegate, with no
    // type.
    EXPECT_EQ(activations->activated[2].second, Type::None);

    server->notificationClosed(id);
    // The close has to be taken in before the next signal is sent, so that what follows tests a
    // banner already forgotten.
    ASSERT_TRUE(
        plat::RunLoop::main().runUntil([&] { return center.deliveredNotifications().empty(); }, test::scaled(10s)));
    server->actionInvoked(id, "skip");
    settle();
    EXPECT_EQ(activations->activated.size(), 3u) << "a closed banner was still heard";
    center.deliverNotification(banner("Next"));
    ASSERT_TRUE(notified(2));
    EXPECT_EQ(server->notified()[1].replacesId, 0u) << "the closed banner was replaced";
}

TEST_F(FreedesktopNotificationsTest, BannersAskedForWhileAnAnswerIsHeldWaitAndOnlyTheNewestIsSent) {
    // Held lets the call arrive but keeps its answer back, so the back-end does not yet know the
    // first banner's id and has nothing to replace or close.
    serve().setAnswers(Server::Answers::Held);
    center.deliverNotification(banner("First"));
    ASSERT_TRUE(notified(1));
    center.removeAllDeliveredNotifications();
    center.deliverNotification(banner("Second"));
    center.removeAllDeliveredNotifications();
    center.deliverNotification(banner("Third"));
    // The main loop keeps turning meanwhile: a timer fires while the answer is held.
    bool ticked = false;
    plat::DispatchQueue::main()->async([&] { ticked = true; });
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return ticked; }, test::scaled(10s)));
    settle();
    EXPECT_EQ(server->notified().size(), 1u) << "a banner did not wait for the held answer";

    server->release();
    ASSERT_TRUE(notified(2));
    settle();
    // Two calls for three banners: the second was overtaken while waiting and is never sent. The
    // third replaces the first, by the id that came with the released answer.
    const auto sent = server->notified();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].summary, "Third");
    EXPECT_EQ(sent[1].replacesId, sent[0].id);
    EXPECT_TRUE(server->closed().empty());
}

TEST_F(FreedesktopNotificationsTest, WithoutAServerNothingShowsAndOneLineIsLogged) {
    // Guards the lines, since the log may be written from another thread than the one that reads
    // them here.
    std::mutex mutex;
    std::vector<std::string> lines;
    const auto sink = plat::addSystemLogSink([&](const std::string& line) {
        const std::lock_guard lock(mutex);
        if (line.starts_with("Banners:")) lines.push_back(line);
    });
    install();
    center.deliverNotification(banner("First"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The loop is turned before the lock is taken. The sink may run within that turn and
            // takes the same mutex, which cannot be locked twice by one thread.
            plat::RunLoop::main().runOnce();
            const std::lock_guard lock(mutex);
            return !lines.empty();
        },
        test::scaled(10s)));
    // A later song neither waits nor logs again. A wait would be for an
    // answer, as long as a call's deadline; a loaded machine takes less.
    const auto started = std::chrono::steady_clock::now();
    center.deliverNotification(banner("Second"));
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(plat::FreedesktopNotifications::kCallTimeoutMs));
    settle();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(FreedesktopNotificationsTest, AServerThatNeverAnswersIsGivenUpAfterItsDeadline) {
    serve().setAnswers(Server::Answers::Never);
    center.deliverNotification(banner("First"));
    // The single call is the question for the capabilities. It comes before any banner is sent, so
    // with no answer the server sees no banner at all.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return server->calls() == 1; }, test::scaled(10s)));
    // The capabilities run out of time after five seconds; then no banner waits.
    plat::RunLoop::main().runUntil([] { return false; },
                                   std::chrono::milliseconds(plat::FreedesktopNotifications::kCallTimeoutMs + 500));
    // From here on the server would answer at once, so the silence that follows is the back-end's
    // own choice.
    server->setAnswers(Server::Answers::Prompt);
    center.deliverNotification(banner("Second"));
    settle();
    // Still the one call from before: after the deadline the back-end does not ask again, and the
    // second banner is dropped without a call.
    EXPECT_EQ(server->calls(), 1);
    EXPECT_TRUE(server->notified().empty());
}

}  // namespace
