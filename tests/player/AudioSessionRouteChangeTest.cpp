/*
 * Tests how AudioSessionRouteChange turns changes of the output data source into notifications and
 * a call to the page, and how PulseAudio ports map to data source codes. Sources are set on the
 * observer directly or reported through an injected monitor, whose reports are handled on its own
 * queue while the notifications arrive on the main loop. The tests therefore turn that loop with
 * settle before they compare counts, order or recorded calls. The last test asks a real sound
 * server and is skipped if none answers.
 */
#include "player/outputs/AudioSessionRouteChange.h"

#include "RecordingPlayerShell.h"
#include "platform/audio/PulseOutputRoute.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

using Calls = std::vector<std::string>;
constexpr std::uint32_t kSpeaker = plat::kOutputDataSourceInternalSpeaker;
constexpr std::uint32_t kHeadphones = plat::kOutputDataSourceHeadphones;
constexpr std::uint32_t kLine = plat::kOutputDataSourceLineOut;

/// A route source a test drives: each change goes out like the sound server's.
class InjectedRoute final : public plat::OutputRouteMonitor {
public:
    // Makes the base class's report callable from a test.
    void change(std::uint32_t dataSource) { report(dataSource); }
};

/// Counts the two notifications and notes whether they came on the main thread.
struct RoutePosts {
    int speaker = 0;
    int headphones = 0;
    bool offMain = false;
    // Held as long as this object. The callbacks capture this, so a RoutePosts must stay where it
    // was constructed.
    std::vector<plat::Subscription> subscriptions;

    RoutePosts() {
        auto& center = plat::NotificationCenter::defaultCenter();
        subscriptions.push_back(center.addObserver(kNotificationAudioSessionRouteChangeDidChangeToSpeaker,
                                                   [this](const auto&) { heard(speaker); }));
        subscriptions.push_back(center.addObserver(kNotificationAudioSessionRouteChangeDidChangeToHeadphone,
                                                   [this](const auto&) { heard(headphones); }));
    }
    // The reference selects the counter. offMain stays true once a single post came from another
    // thread.
    void heard(int& count) {
        ++count;
        offMain = offMain || !plat::RunLoop::isMainThread();
    }
};

/// Turns the main loop until the expected posts are there, then a while
/// longer, so that a post too many shows too.
void settle(const std::function<bool()>& reached) {
    auto& loop = plat::RunLoop::main();
    // Running out of time is not reported here, so callers have to check the counts themselves
    // afterwards.
    loop.runUntil(reached, test::scaled(std::chrono::seconds(10)));
    // The condition is never true, so the loop runs for the full 50 ms.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(50));
}

TEST(AudioSessionRouteChangeTest, EachChangeOfSourceIsPostedOnceAndTheSpeakerTellsThePage) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> sources;
        int speaker;
        int headphones;
        Calls page;
    };
    // Only a change of source counts. The observer starts at 0, so the first speaker is already a
    // change, while its repetition is silent. In the last case speaker, headphones, headphones,
    // speaker gives two speaker posts and one for headphones. A line output posts nothing, and
    // only the speaker reaches the page.
    const std::vector<Case> cases{
        {"headphones plugged in", {kHeadphones}, 0, 1, {}},
        {"headphones pulled out", {kHeadphones, kSpeaker}, 1, 1, {"notifyToDo 6"}},
        {"the first speaker after start, twice", {kSpeaker, kSpeaker}, 1, 0, {"notifyToDo 6"}},
        {"a line output, then the speaker", {kLine, kSpeaker}, 1, 0, {"notifyToDo 6"}},
        {"a line output only", {kLine}, 0, 0, {}},
        {"back and forth", {kSpeaker, kHeadphones, kHeadphones, kSpeaker}, 2, 1, {"notifyToDo 6", "notifyToDo 6"}},
    };
    for (const auto& c : cases) {
        test::ScopedPlayerShell shell;
        RoutePosts posts;
        // No monitor is passed, so the sources set below are the only input.
        const auto observer = AudioSessionRouteChange::make(nullptr);
        EXPECT_EQ(observer->dataSourceId(), 0u);
        for (const auto source : c.sources) observer->setDataSourceId(source);
        EXPECT_EQ(observer->dataSourceId(), c.sources.back()) << c.what;
        // Waits for both counts together; one post too many would come in during the extra time
        // and fail the checks below.
        settle([&] { return posts.speaker == c.speaker && posts.headphones == c.headphones; });
        EXPECT_EQ(posts.speaker, c.speaker) << c.what;
        EXPECT_EQ(posts.headphones, c.headphones) << c.what;
        EXPECT_EQ(shell->calls, c.page) << c.what;
        EXPECT_FALSE(posts.offMain) << c.what;
    }
}

TEST(AudioSessionRouteChangeTest, AnInjectedSourceReachesTheObserverOffTheMainThread) {
    test::ScopedPlayerShell shell;
    RoutePosts posts;
    auto owned = std::make_unique<InjectedRoute>();
    // Ownership moves into make on the next line, so this plain pointer is kept to drive the
    // monitor. It may be used only while the observer lives.
    auto* route = owned.get();
    const auto observer = AudioSessionRouteChange::make(std::move(owned));

    route->change(kHeadphones);
    // The report is handled on another queue, so the test waits for the post before it reads the
    // observer's source.
    settle([&] { return posts.headphones == 1; });
    EXPECT_EQ(observer->dataSourceId(), kHeadphones);
    route->change(kSpeaker);
    settle([&] { return posts.speaker == 1; });
    EXPECT_EQ(observer->dataSourceId(), kSpeaker);
    // The change to the speaker must not post for the headphones again.
    EXPECT_EQ(posts.headphones, 1);
    EXPECT_EQ(shell->calls, Calls{"notifyToDo 6"});
    EXPECT_FALSE(posts.offMain);
}

TEST(AudioSessionRouteChangeTest, ChangesReportedBackToBackArriveInOrder) {
    test::ScopedPlayerShell shell;
    std::vector<std::string> heard;
    auto& center = plat::NotificationCenter::defaultCenter();
    const auto onSpeaker = center.addObserver(kNotificationAudioSessionRouteChangeDidChangeToSpeaker,
                                              [&](const auto&) { heard.emplace_back("speaker"); });
    const auto onHeadphones = center.addObserver(kNotificationAudioSessionRouteChangeDidChangeToHeadphone,
                                                 [&](const auto&) { heard.emplace_back("headphones"); });
    auto owned = std::make_unique<InjectedRoute>();
    auto* route = owned.get();
    const auto observer = AudioSessionRouteChange::make(std::move(owned));

    // Plugged in and out many times in quick succession, ending plugged in:
    // every change is heard, in the order it came.
    constexpr int kChanges = 201;
    std::vector<std::string> expected;
    for (int i = 0; i < kChanges; ++i) {
        const bool plugged = i % 2 == 0;
        route->change(plugged ? kHeadphones : kSpeaker);
        expected.emplace_back(plugged ? "headphones" : "speaker");
    }
    route->change(kHeadphones);  // the last one again: nothing new
    // The extra time in settle would also let a post for the repeated headphones arrive, and the
    // comparison would then fail.
    settle([&] { return heard.size() == expected.size(); });
    EXPECT_EQ(observer->dataSourceId(), kHeadphones);
    EXPECT_EQ(heard, expected);
}

TEST(AudioSessionRouteChangeTest, AReportQueuedWhenTheObserverGoesIsDropped) {
    test::ScopedPlayerShell shell;
    RoutePosts posts;
    auto owned = std::make_unique<InjectedRoute>();
    auto* route = owned.get();
    auto observer = AudioSessionRouteChange::make(std::move(owned));
    // Watches the observer without keeping it alive.
    const std::weak_ptr<AudioSessionRouteChange> gone = observer;
    // Many reports race the release on the monitor's queue; none may touch a
    // freed observer. Sources that post nothing leave no notice behind.
    for (int i = 0; i < 64; ++i) route->change(i % 2 ? plat::kOutputDataSourceOther : kLine);
    // Reports may still be queued at this point. The route pointer is not used after this line.
    observer.reset();
    // A report being handled holds the observer for that while, so the
    // last reference may go on the monitor's queue.
    EXPECT_TRUE(test::waitUntil([&] { return gone.expired(); }));
    // Gives a stray post the time to be delivered before the counts are compared with zero.
    plat::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(posts.speaker + posts.headphones, 0);
}

TEST(AudioSessionRouteChangeTest, PortsMapToDataSources) {
    struct Case {
        const char* name;
        std::uint32_t type;
        int available;
        std::uint32_t code;
    };
    // Where the type is unknown, the name is searched without regard to case and anywhere in the
    // text, as "[Out] Headphones" shows. Availability plays no part: a headphone port marked as
    // unavailable still maps to headphones.
    const std::vector<Case> cases{
        {"analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES, PA_PORT_AVAILABLE_YES, kHeadphones},
        {"analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER, PA_PORT_AVAILABLE_UNKNOWN, kSpeaker},
        {"analog-output-lineout", PA_DEVICE_PORT_TYPE_LINE, PA_PORT_AVAILABLE_YES, kLine},
        // Servers that do not type their ports: the name tells.
        {"analog-output-headphones", PA_DEVICE_PORT_TYPE_UNKNOWN, PA_PORT_AVAILABLE_NO, kHeadphones},
        {"Analog-Output-Speaker", PA_DEVICE_PORT_TYPE_UNKNOWN, PA_PORT_AVAILABLE_YES, kSpeaker},
        {"[Out] Headphones", PA_DEVICE_PORT_TYPE_UNKNOWN, PA_PORT_AVAILABLE_YES, kHeadphones},
        // The type wins over the name.
        {"speaker-jack", PA_DEVICE_PORT_TYPE_HEADPHONES, PA_PORT_AVAILABLE_YES, kHeadphones},
        {"hdmi-output-0", PA_DEVICE_PORT_TYPE_HDMI, PA_PORT_AVAILABLE_YES, plat::kOutputDataSourceOther},
        {"iec958-stereo-output", PA_DEVICE_PORT_TYPE_SPDIF, PA_PORT_AVAILABLE_UNKNOWN, plat::kOutputDataSourceOther},
        {"", PA_DEVICE_PORT_TYPE_UNKNOWN, PA_PORT_AVAILABLE_UNKNOWN, plat::kOutputDataSourceOther},
    };
    for (const auto& c : cases) {
        // Zeroed first, so that the fields not set here hold no leftover values.
        pa_sink_port_info port{};
        port.name = c.name;
        port.description = "port";
        port.type = c.type;
        port.available = c.available;
        EXPECT_EQ(plat::dataSourceForPort(&port), c.code) << c.name << " type " << c.type;
    }
    // A port with neither name nor type is still a port and maps to the "other" code. A null port
    // gives 0, the value the observer also starts with.
    pa_sink_port_info unnamed{};
    EXPECT_EQ(plat::dataSourceForPort(&unnamed), plat::kOutputDataSourceOther);
    EXPECT_EQ(plat::dataSourceForPort(nullptr), 0u);
}

/// The default sink's active port as the server tells it, or nothing when no server answers.
std::optional<std::uint32_t> defaultSinkDataSource() {
    // Collects the state that the C callbacks fill in. Its destructor runs on each early return as
    // well and releases the context before the loop whose API the context uses.
    struct Query {
        pa_mainloop* loop = pa_mainloop_new();
        pa_context* context = nullptr;
        bool done = false;
        std::uint32_t code = 0;
        ~Query() {
            if (context) pa_context_unref(context);
            pa_mainloop_free(loop);
        }
    } query;
    query.context = pa_context_new(pa_mainloop_get_api(query.loop), "plimo smoke test");
    // The flag keeps the client library from starting a server just for this test.
    if (pa_context_connect(query.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return std::nullopt;
    // Connecting goes on in the background and advances only while the loop is iterated. Each
    // iteration blocks until something happens, and a failed or terminated context ends the wait
    // with no value.
    while (pa_context_get_state(query.context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(query.context))) return std::nullopt;
        if (pa_mainloop_iterate(query.loop, 1, nullptr) < 0) return std::nullopt;
    }
    // The operation handle can be released at once, since the request goes on without it. The
    // lambda captures nothing, as a C callback requires, and gets the query through its data
    // pointer.
    pa_operation_unref(pa_context_get_sink_info_by_name(
        query.context, "@DEFAULT_SINK@",
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto& q = *static_cast<Query*>(data);
            // The list ends with a call that has no info and a nonzero eol. An error comes with a
            // negative eol, which also ends the wait and leaves the code at 0.
            if (info) q.code = plat::dataSourceForPort(info->active_port);
            if (eol) q.done = true;
        },
        &query));
    // Also stops when the loop itself fails; the code collected so far is returned then.
    while (!query.done && pa_mainloop_iterate(query.loop, 1, nullptr) >= 0) {
    }
    pa_context_disconnect(query.context);
    return query.code;
}

TEST(AudioSessionRouteChangeTest, SmokeASoundServerAnswersWithTheDefaultSinksPort) {
    const auto code = defaultSinkDataSource();
    // A machine without a sound server skips the test instead of failing it. The code is only
    // printed, because it depends on the machine.
    if (!code) GTEST_SKIP() << "no PulseAudio-protocol server answers here";
    EXPECT_NE(plat::openPulseOutputRoute(), nullptr);
    std::printf("default sink's data source: %08x\n", *code);
    // The shared observer does not read the source at start.
    EXPECT_EQ(AudioSessionRouteChange::shared().dataSourceId(), 0u);
    EXPECT_EQ(&AudioSessionRouteChange::shared(), &AudioSessionRouteChange::shared());
}

}  // namespace
