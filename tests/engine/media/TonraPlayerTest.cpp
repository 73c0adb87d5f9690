/*
 * Runs the player against a scripted fake device over a real connection and checks three things:
 * the requests the device receives, the bytes pulled from the source, and the lines logged. A test
 * usually opens a session, binds a pattern source to a player, then calls prepare, start and stop
 * in that order. Feeding runs on another thread after start returns, so the tests wait for a
 * request or an event to show up before they check it. The server, with its event list and
 * settings, is shared by the whole process, which is why several tests count what is there before
 * they act.
 */
#include "engine/media/output/TonraPlayer.h"
#include "engine/media/output/TonraProxy.h"

#include "TonraDeviceSession.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <regex>
#include <thread>

using PlimoPlayer::AudioPlayerFormat;
using PlimoPlayer::TonraPlayer;
using test::TonraAnswer;
using test::TonraDeviceSession;
using test::TonraRequest;
using test::TonraServer;

namespace {

// 251 is prime and divides none of the block sizes, so consecutive blocks begin on different
// values: after 16256 bytes the pattern stands at 192, after 8192 at 160. A lost, repeated or
// swapped block therefore breaks the comparison.
std::uint8_t tonraPatternByte(std::int64_t at) { return static_cast<std::uint8_t>(at % 251); }

// The output as the device player sees it: a counting byte pattern,
// `limit` bytes long (-1: without end), and the end reports it got.
struct TonraPatternSource {
    // The counters are atomic because the feeding thread changes them while the test thread looks
    // at them.
    std::atomic<std::int64_t> produced{0};
    std::atomic<int> reads{0};
    std::atomic<int> ends{0};
    std::int64_t limit = -1;
    // Set both gates or neither: read() tests only this one for null before it uses the two.
    test::Gate* entered = nullptr;  // opened at the first read, which then
    test::Gate* release = nullptr;  // waits for this one

    static std::int32_t read(void* user, void* buffer, std::int32_t capacity) {
        auto* source = static_cast<TonraPatternSource*>(user);
        // The count goes up before the gate and before the end check, so reads also includes a
        // call that is still held and calls that return -1.
        if (source->reads++ == 0 && source->entered != nullptr) {
            source->entered->open();
            source->release->wait();
        }
        const std::int64_t from = source->produced;
        // The end is reported only by a call that has nothing left to give. With a limit of 20000
        // and a capacity of 16256 the calls return 16256, then 3744, then -1.
        if (source->limit >= 0 && from >= source->limit) return -1;
        const std::int64_t count =
            source->limit < 0 ? capacity : std::min<std::int64_t>(capacity, source->limit - from);
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        for (std::int64_t i = 0; i < count; ++i) bytes[i] = tonraPatternByte(from + i);
        // Loading and then storing produced is enough for one reader at a time; two overlapping
        // reads would hand out the same bytes.
        source->produced = from + count;
        return static_cast<std::int32_t>(count);
    }
    static void end(void* user, void*) { ++static_cast<TonraPatternSource*>(user)->ends; }
};

std::vector<std::uint8_t> tonraPattern(std::int64_t from, std::int64_t count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) bytes[static_cast<std::size_t>(i)] = tonraPatternByte(from + i);
    return bytes;
}

// Takes the list instead of the device so that it can be used inside a waitFor predicate, which is
// handed the requests.
std::size_t countOf(const std::vector<TonraRequest>& requests, int pkttype, int methodid) {
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const TonraRequest& r) { return r.is(pkttype, methodid); }));
}

// A script that reports `space` free for the first query and nothing after.
test::FakeTonraDevice::Script freeOnce(std::int32_t space) {
    // The counter is shared through a pointer because a Script can be copied: all copies must
    // count the same queries, and the counter must outlive this function.
    auto asked = std::make_shared<std::atomic<int>>(0);
    return [asked, space](const TonraRequest& request) -> std::optional<TonraAnswer> {
        // No value means the script has no opinion, and the fake device answers the request in its
        // usual way.
        if (!request.is(1, 3)) return std::nullopt;
        return TonraAnswer{TonraAnswer::kReply, {test::tonraInt(3, (*asked)++ == 0 ? space : 0)}};
    };
}

// A fatal assertion needs a function returning void and leaves only this helper, so the test
// itself carries on after a failed init. The format passed to init is this parameter, whose
// address is good only until the helper returns.
void initTonra(TonraPlayer& player, TonraPatternSource& source, AudioPlayerFormat format) {
    ASSERT_EQ(player.init(&source, &TonraPatternSource::read, &TonraPatternSource::end, &format), 0);
}

}  // namespace

// No session is opened here, so there is no device to talk to. Of the calls below only prepare
// reports that; start, pause and stop still return 0, and the source is never touched.
TEST(TonraPlayerTest, WithoutADevicePrepareFailsAndStartReturnsAtOnce) {
    TonraPatternSource source;
    TonraPlayer player;
    initTonra(player, source, {44100, 2, 16, 0, 0});
    EXPECT_EQ(player.prepare(), -1);
    EXPECT_EQ(player.start(false), 0);
    EXPECT_EQ(player.pause(false), 0);
    EXPECT_EQ(player.stop(), 0);
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(player.getPosition(), 0);
    EXPECT_FALSE(player.hasOwnClock());
    EXPECT_FALSE(player.supportsVolume());
}

TEST(TonraPlayerTest, TheFormatChoosesMediaTypeBufferAndPayload) {
    struct Case {
        AudioPlayerFormat format;
        // The buffer size is a number of bytes worked out from the rate: 44100 * 2 * 2 = 176400 is
        // one second of 16-bit stereo, and 2822400 * 2 / 8 = 705600 is one second of 1-bit stereo.
        // The highest rate gets three seconds, 3 * 2822400 = 8467200.
        std::vector<std::int32_t> open;  // mediaType, rate, channels, bits, bufferSize
        // Each payload holds whole frames: 16256 / 4 = 4064 frames at 16 bits and 12288 / 6 = 2048
        // frames at 24 bits.
        std::size_t payload;
    };
    const Case cases[] = {
        {{44100, 2, 16, 0, 0}, {0, 44100, 2, 16, 176400}, 16256},
        {{44100, 2, 24, 0, 0}, {0, 44100, 2, 24, 264600}, 12288},
        {{2822400, 2, 1, 0, 0}, {1, 2822400, 2, 1, 705600}, 8192},
        {{5644800, 2, 1, 0, 0}, {2, 5644800, 2, 1, 1411200}, 8192},
        {{11289600, 2, 1, 0, 0}, {3, 11289600, 2, 1, 8467200}, 8192},
    };
    TonraDeviceSession session;
    for (const Case& c : cases) {
        // Rate and bits are packed into one number, such as 4410016 and 4410024, so that the two
        // cases at 44100 can be told apart.
        SCOPED_TRACE(c.open[1] * 100 + c.format.bitsPerSample);
        TonraPatternSource source;
        TonraPlayer player;
        initTonra(player, source, c.format);
        ASSERT_EQ(player.prepare(), 0);
        // One device serves all the cases, so its earlier requests are counted before start. The
        // write count then doubles as the index of this case's first block.
        const std::size_t opened = session.device->requestsOf(1, 0).size();
        const std::size_t written = session.device->requestsOf(1, 4).size();
        EXPECT_EQ(player.start(false), 0);
        // No wait is needed for the open: it has been answered by the time start returns. The
        // first write comes later from the feeding thread and has to be waited for.
        const auto opens = session.device->requestsOf(1, 0);
        ASSERT_EQ(opens.size(), opened + 1);
        EXPECT_EQ(opens.back().ints, c.open);
        ASSERT_TRUE(session.device->waitFor([&](const auto& r) { return countOf(r, 1, 4) > written; }));
        EXPECT_EQ(player.stop(), 0);
        EXPECT_EQ(session.device->requestsOf(1, 4)[written].ints,
                  (std::vector<std::int32_t>{static_cast<std::int32_t>(c.payload)}));
    }
    // The collected bytes run on through all the cases. Only the first block is compared, because
    // how many blocks each case manages before its stop depends on timing.
    const std::vector<std::uint8_t> collected = session.device->collected();
    ASSERT_GE(collected.size(), 16256u);
    EXPECT_EQ(std::vector<std::uint8_t>(collected.begin(), collected.begin() + 16256), tonraPattern(0, 16256));
    EXPECT_NE(TonraServer::shared().log().find("[TonraPlayer][init] init media type:0, use bufsize:176400, rate=44100, "
                                               "channels=2, bits=16\n"),
              std::string::npos);
}

TEST(TonraPlayerTest, AnUnsupportedDsdRateKeepsTheOldTypeSizesAndCallbacks) {
    TonraDeviceSession session;
    TonraPatternSource before;
    TonraPatternSource after;
    TonraPlayer player;
    initTonra(player, before, {44100, 2, 16, 0, 0});
    // One bit per sample sends this format through the DSD rate check, and 3000000 lies between
    // two accepted rates without matching either.
    const AudioPlayerFormat odd{3000000, 2, 1, 0, 0};
    EXPECT_EQ(player.init(&after, &TonraPatternSource::read, &TonraPatternSource::end, &odd), -1);
    EXPECT_NE(TonraServer::shared().log().find("unsupport dsd sample reate:3000000"), std::string::npos);
    ASSERT_EQ(player.prepare(), 0);
    player.start(false);
    ASSERT_TRUE(session.device->waitFor([](const auto& r) { return countOf(r, 1, 4) > 0; }));
    player.stop();
    // The open request mixes both formats: rate, channels and bits come from the refused one,
    // while type 0 and the 176400 bytes are still those of the first init.
    EXPECT_EQ(session.device->requestsOf(1, 0).at(0).ints, (std::vector<std::int32_t>{0, 3000000, 2, 1, 176400}));
    EXPECT_GT(before.reads, 0);
    EXPECT_EQ(after.reads, 0);
}

TEST(TonraPlayerTest, FeedingFillsWholeBlocksDownToTheLowWater) {
    // The low water is a quarter of the device buffer: 176400 / 4 = 44100 bytes for the 16-bit
    // format and 705600 / 4 = 176400 for DSD. A block goes out while the free space is at or above
    // it. In the last case 184592 allows one block, the remaining 176400 just allows a second, and
    // 168208 stops the feeding.
    struct Case {
        AudioPlayerFormat format;
        std::int32_t space;
        std::size_t blocks;
    };
    const Case cases[] = {
        {{44100, 2, 16, 0, 0}, 100000, 4},  // 34,976 left, below 44,100
        {{44100, 2, 16, 0, 0}, 44099, 0},
        {{2822400, 2, 1, 0, 0}, 176399, 0},  // a quarter second of DSD is more than a block
        {{2822400, 2, 1, 0, 0}, 176400 + 8192, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        // Only the first query reports room, so the number of blocks follows from that single
        // answer and not from how long the test runs.
        TonraDeviceSession session(freeOnce(c.space));
        TonraPatternSource source;
        TonraPlayer player;
        initTonra(player, source, c.format);
        ASSERT_EQ(player.prepare(), 0);
        player.start(false);
        // Two more passes ask again and are told nothing is free.
        ASSERT_TRUE(session.device->waitFor([](const auto& r) { return countOf(r, 1, 3) >= 3; }));
        player.stop();
        // Blocks are 8192 bytes for 1-bit audio and 16256 for the 16-bit case.
        const std::size_t payload = c.format.bitsPerSample == 1 ? 8192 : 16256;
        EXPECT_EQ(session.device->requestsOf(1, 4).size(), c.blocks);
        // With zero blocks the expected pattern is empty, which also proves that nothing was sent.
        EXPECT_EQ(session.device->collected(), tonraPattern(0, static_cast<std::int64_t>(c.blocks * payload)));
    }
}

TEST(TonraPlayerTest, ARefusedBlockIsOfferedAgainBeforeAnythingMoreIsRead) {
    // Source and offers are declared before the session because the script uses them by reference
    // on the device's thread. Locals are destroyed in reverse order, so they outlive the device.
    TonraPatternSource source;
    // Written on the device's thread, read here once feeding has stopped.
    struct Offers {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> blocks;
        std::vector<int> readsAtOffer;
        std::vector<std::uint8_t> taken;
    } offers;
    test::FakeTonraDevice::Script script = [&](const TonraRequest& request) -> std::optional<TonraAnswer> {
        if (!request.is(1, 4)) return std::nullopt;
        std::lock_guard lock(offers.mutex);
        offers.blocks.push_back(request.block);
        offers.readsAtOffer.push_back(source.reads);
        // The block has already been added to the list, so the first two offers are refused and
        // the third is the first one taken.
        const bool take = offers.blocks.size() > 2;
        if (take) offers.taken.insert(offers.taken.end(), request.block.begin(), request.block.end());
        return TonraAnswer{TonraAnswer::kReply, {test::tonraBool(4, take)}};
    };
    TonraDeviceSession session(script);
    TonraPlayer player;
    initTonra(player, source, {44100, 2, 16, 0, 0});
    ASSERT_EQ(player.prepare(), 0);
    player.start(false);
    // Five offers are two refusals and three accepted blocks, enough to see the feeding move on
    // after the repeated block.
    ASSERT_TRUE(session.device->waitFor([](const auto& r) { return countOf(r, 1, 4) >= 5; }));
    player.stop();
    std::lock_guard lock(offers.mutex);
    ASSERT_GE(offers.blocks.size(), 5u);
    EXPECT_EQ(offers.blocks[0], tonraPattern(0, 16256));
    EXPECT_EQ(offers.blocks[1], offers.blocks[0]);
    EXPECT_EQ(offers.blocks[2], offers.blocks[0]);
    // The source had been read exactly once at each of the first three offers, so the refused
    // block was kept and not fetched again.
    EXPECT_EQ((std::vector<int>(offers.readsAtOffer.begin(), offers.readsAtOffer.begin() + 3)),
              (std::vector<int>{1, 1, 1}));
    // Nothing lost, nothing twice.
    EXPECT_EQ(offers.taken, tonraPattern(0, static_cast<std::int64_t>(offers.taken.size())));
}

TEST(TonraPlayerTest, TheOutputsEndSendsThePartBlockAndReportsTheEnd) {
    TonraDeviceSession session;
    TonraPatternSource source;
    // 20000 bytes make one full block of 16256 and a remainder of 3744.
    source.limit = 20000;
    TonraPlayer player;
    initTonra(player, source, {44100, 2, 16, 0, 0});
    ASSERT_EQ(player.prepare(), 0);
    player.start(false);
    // The end is reported from the feeding thread, so the test waits for it. Stopping earlier
    // could cut off the remainder.
    ASSERT_TRUE(test::waitUntil([&] { return source.ends > 0; }));
    player.stop();
    EXPECT_EQ(session.device->collected(), tonraPattern(0, 20000));
    const auto writes = session.device->requestsOf(1, 4);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[1].ints, (std::vector<std::int32_t>{3744}));
    EXPECT_NE(TonraServer::shared().log().find("EOF...."), std::string::npos);
}

TEST(TonraPlayerTest, EngineRequestsBecomeDeviceCallsOnlyInTheirState) {
    TonraDeviceSession session;
    TonraPatternSource source;
    TonraPlayer player;
    initTonra(player, source, {44100, 2, 16, 0, 0});
    ASSERT_EQ(player.prepare(), 0);
    player.resume(false);  // closed: nothing to resume
    player.start(false);
    player.start(false);  // already open
    player.pause(true);   // feeding stops, and the device is not told
    // Requests of type 0, method 0 go on while feeding is paused, so they serve as a clock. After
    // the first new one the writes are counted, and by the next one the count must not have moved.
    const std::size_t readyBefore = session.device->requestsOf(0, 0).size();
    ASSERT_TRUE(session.device->waitFor([&](const auto& r) { return countOf(r, 0, 0) > readyBefore; }));
    const std::size_t writes = session.device->requestsOf(1, 4).size();
    ASSERT_TRUE(session.device->waitFor([&](const auto& r) { return countOf(r, 0, 0) > readyBefore + 1; }));
    EXPECT_EQ(session.device->requestsOf(1, 4).size(), writes);
    player.pause(false);  // paused already
    player.resume(false);
    player.pause(false);
    player.flush();
    player.resume(false);
    player.stop();
    player.stop();
    player.flush();  // closed: nothing to flush
    EXPECT_EQ(player.reset(), 0);
    std::vector<int> calls;
    for (const TonraRequest& r : session.device->requests()) {
        // Status requests, free-space queries and writes are left out because their number depends
        // on timing. What remains is exactly the calls caused by the engine.
        if (r.pkttype == 1 && r.methodid != 3 && r.methodid != 4) calls.push_back(r.methodid);
        EXPECT_TRUE(r.wellFormed) << r.methodid;
    }
    // In order: start opens (0), the first resume that counts sends 6, the pause after it 5, flush
    // 2, the second resume 6 and the first stop 1. The other requests leave no trace.
    EXPECT_EQ(calls, (std::vector<int>{0, 6, 5, 2, 6, 1}));
    EXPECT_NE(TonraServer::shared().log().find("[TonraPlayer][reset] clean up."), std::string::npos);
}

// Runs once for pause (method 5) and once for stop alone (method 1). The source holds its first
// read at a gate, which freezes a feed halfway while another thread makes the engine's call.
TEST(TonraPlayerTest, PauseAndStopWaitForAFeedInProgress) {
    for (const int method : {5, 1}) {
        SCOPED_TRACE(method);
        TonraDeviceSession session;
        // Gates and source are declared before the player, so they are still alive while the
        // player is torn down.
        test::Gate entered;
        test::Gate release;
        TonraPatternSource source;
        source.entered = &entered;
        source.release = &release;
        TonraPlayer player;
        initTonra(player, source, {44100, 2, 16, 0, 0});
        ASSERT_EQ(player.prepare(), 0);
        player.start(false);
        ASSERT_TRUE(entered.wait());
        std::atomic<bool> returned{false};
        // The engine's call needs its own thread: it blocks until the read is let go, and this
        // thread is the one that opens the gate.
        std::thread engine([&] {
            if (method == 5) player.pause(false);
            player.stop();
            returned = true;
        });
        // The read is still held at this point, so neither pause nor stop may have come back.
        EXPECT_FALSE(returned);
        release.open();
        engine.join();
        EXPECT_EQ(session.device->requestsOf(1, method).size(), 1u);
        // Nothing more is pulled once the device output is closed.
        const int reads = source.reads;
        const std::size_t ready = session.device->requestsOf(0, 0).size();
        // A further status request shows that the player's loop went round again after the close,
        // which gives the unchanged read count its meaning.
        ASSERT_TRUE(session.device->waitFor([&](const auto& r) { return countOf(r, 0, 0) > ready; }));
        EXPECT_EQ(source.reads, reads);
    }
}

TEST(TonraPlayerTest, EveryFailedCallEndsTheConnectionAndReleasesTheWaiters) {
    struct Case {
        const char* name;
        int pkttype;
        int methodid;
        TonraAnswer answer;
    };
    // A call skips up to 64 results that belong to other methods, so 70 of them are more than
    // enough to make it give up.
    std::vector<std::vector<std::uint8_t>> others(70, test::tonraInt(9, 1));
    // An empty answer keeps the device silent, which runs the call into its timeout. The 100 bytes
    // are less than one 512-byte result packet, so the hang-up after them leaves the player with a
    // broken answer.
    const Case cases[] = {
        {"silent at the version", 0, 5, {}},
        {"hangs up at the open", 1, 0, {TonraAnswer::kDisconnect, {}}},
        {"silent at the open", 1, 0, {}},
        {"short answer to the free space", 1, 3, {TonraAnswer::kDisconnect, {std::vector<std::uint8_t>(100, 0)}}},
        {"only other results to a write", 1, 4, {TonraAnswer::kReply, others}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The event list keeps growing across tests and cases, so this case's two events are found
        // by their position after the old ones.
        const std::size_t eventsBefore = TonraServer::shared().events.list().size();
        TonraDeviceSession session([&c](const TonraRequest& request) -> std::optional<TonraAnswer> {
            if (request.is(c.pkttype, c.methodid)) return c.answer;
            return std::nullopt;
        });
        TonraPatternSource source;
        TonraPlayer player;
        initTonra(player, source, {44100, 2, 16, 0, 0});
        // The result is ignored because it depends on the case: a device that fails at the version
        // may already be gone here, while one that fails at a write is not.
        player.prepare();
        EXPECT_EQ(player.start(false), 0);  // returns once the connection is gone, if not before
        ASSERT_TRUE(test::waitUntil([] { return !PlimoPlayer::TonraProxy::shared().connected(); }));
        EXPECT_EQ(player.stop(), 0);
        // Exactly two events belong to a connection: the arrival, with first 1 and a non-negative
        // second, and the departure {0, -1}. A third would mean that one failure was reported
        // twice.
        ASSERT_TRUE(test::waitUntil([&] { return TonraServer::shared().events.list().size() == eventsBefore + 2; }));
        const auto events = TonraServer::shared().events.list();
        EXPECT_EQ(events[eventsBefore].first, 1);
        EXPECT_GE(events[eventsBefore].second, 0);
        EXPECT_EQ(events.back(), (std::pair<int, int>{0, -1}));
        EXPECT_TRUE(test::waitUntil([&] { return session.device->closed(); }));
    }
}

// Uses bare devices instead of sessions, because two must be connected at once and the first must
// leave in the middle of the test.
TEST(TonraPlayerTest, ASecondDeviceWaitsInTheBacklogUntilTheFirstLeaves) {
    auto first = std::make_unique<test::FakeTonraDevice>(TonraServer::shared().port);
    ASSERT_TRUE(first->waitFor([](const auto& r) { return countOf(r, 0, 0) >= 1; }));
    test::FakeTonraDevice second(TonraServer::shared().port);
    // The server has come back to the first device after the second connected, so the second's
    // empty request list is not just a matter of being early.
    ASSERT_TRUE(first->waitFor([](const auto& r) { return countOf(r, 0, 0) >= 2; }));
    EXPECT_TRUE(second.requests().empty());
    first.reset();
    ASSERT_TRUE(second.waitFor([](const auto& r) { return countOf(r, 0, 5) == 1; }));
    // The departure of the first device must be reported before the arrival of the second, since
    // one connection is served at a time.
    const auto events = TonraServer::shared().events.list();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 2], (std::pair<int, int>{0, -1}));
    EXPECT_EQ(events.back().first, 1);
    // There is no session to clean up here, so the test hangs up and waits itself. Otherwise the
    // next test could start while this connection still stands.
    second.disconnect();
    TonraServer::shared().waitForDeparture();
}

TEST(TonraPlayerTest, SettingsAreCheckedStoredAndSentOnceToNewerFirmware) {
    struct Case {
        const char* key;
        const char* value;
        int result;
        const char* logged;
    };
    // Keys and values are matched without regard to case. The refused 80KHz comes after the
    // accepted 60khz and must not replace it, which the value 2 sent below confirms.
    const Case cases[] = {
        {"iirbw", "60khz", 0, nullptr}, {"IIRBW", "80KHz", -1, "setting key(IIRBW) with invalid value(80KHz)"},
        {"RFSPD", "FAST", 0, nullptr},  {"volume", "10", -1, "unknown setting key(volume)"},
        {nullptr, "fast", -1, nullptr}, {"RFSPD", nullptr, -1, nullptr},
    };
    TonraServer::shared();
    for (const Case& c : cases) {
        // A null pointer must not reach std::string, so a missing key or value is shown as a dash.
        SCOPED_TRACE(std::string(c.key ? c.key : "-") + "=" + (c.value ? c.value : "-"));
        EXPECT_EQ(PlimoPlayer::apply_setting(c.key, c.value), c.result);
        if (c.logged != nullptr) {
            EXPECT_NE(TonraServer::shared().log().find(c.logged), std::string::npos);
        }
    }
    {
        // The inner scope ends this connection, so that the session after it is a fresh one.
        TonraDeviceSession session;
        ASSERT_TRUE(session.device->waitFor([](const auto& r) { return countOf(r, 0, 0) >= 1; }));
        EXPECT_EQ(session.device->requestsOf(0, 8).at(0).ints, (std::vector<std::int32_t>{2}));
        EXPECT_EQ(session.device->requestsOf(0, 10).at(0).ints, (std::vector<std::int32_t>{1}));
        // A change made while the device is connected goes out on the same connection, as a second
        // request of method 8.
        ASSERT_EQ(PlimoPlayer::apply_setting("IIRBW", "normal"), 0);
        ASSERT_TRUE(session.device->waitFor([](const auto& r) { return countOf(r, 0, 8) == 2; }));
        EXPECT_EQ(session.device->requestsOf(0, 8).back().ints, (std::vector<std::int32_t>{0}));
        // The setting counts as sent once the device's answer is back; a
        // device that leaves before answering rightly gets it again.
        ASSERT_TRUE(test::waitUntil(
            [] { return TonraServer::shared().log().find("RPCSetES9018SIIRBW set to 0") != std::string::npos; }));
    }
    TonraDeviceSession again;
    // The first session had received its settings by its first status request, so two of them
    // leave ample time for a wrong resend to show.
    ASSERT_TRUE(again.device->waitFor([](const auto& r) { return countOf(r, 0, 0) >= 2; }));
    EXPECT_EQ(countOf(again.device->requests(), 0, 8) + countOf(again.device->requests(), 0, 10), 0u);
}

TEST(TonraPlayerTest, FirmwareUpTo2_0_0_20GetsNoConverterSettings) {
    TonraServer::shared();
    // Stores a value that has not been sent yet. Without it the zero count below would prove
    // nothing about the firmware check.
    ASSERT_EQ(PlimoPlayer::apply_setting("IIRBW", "70KHz"), 0);
    // 0x02000014 reads as the bytes 2, 0, 0 and 20, the last version that gets no settings.
    TonraDeviceSession session({}, 0x02000014);
    ASSERT_TRUE(session.device->waitFor([](const auto& r) { return countOf(r, 0, 0) >= 2; }));
    EXPECT_EQ(countOf(session.device->requests(), 0, 8) + countOf(session.device->requests(), 0, 10), 0u);
    EXPECT_NE(TonraServer::shared().log().find("RPCGetFirmwareVersion: 0x02000014=2.0.0.20"), std::string::npos);
}

TEST(TonraPlayerTest, LogLinesCarryTheDeviceClockTheSourceAndTheFunction) {
    std::vector<std::uint8_t> call = test::tonraInt(3, 0);
    call[32] = 0;  // not a result: logged by the protocol code, then skipped
    TonraDeviceSession session([call](const TonraRequest& request) -> std::optional<TonraAnswer> {
        // Both packets answer one query: the first is logged and passed over, the second completes
        // the call, so the player keeps running.
        if (request.is(1, 3)) return TonraAnswer{TonraAnswer::kReply, {call, test::tonraInt(3, 0)}};
        return std::nullopt;
    });
    TonraPatternSource source;
    TonraPlayer player;
    initTonra(player, source, {44100, 2, 16, 0, 0});
    ASSERT_EQ(player.prepare(), 0);
    player.start(false);
    ASSERT_TRUE(session.device->waitFor([](const auto& r) { return countOf(r, 1, 3) >= 1; }));
    player.stop();
    const long before = static_cast<long>(std::time(nullptr));
    const std::string log = TonraServer::shared().log();
    const long after = static_cast<long>(std::time(nullptr));
    const std::regex line(R"((\d\d):\d\d:\d\d \[(TonraPlayer|TonraRPC)\]\[\w+\] .*)");
    std::istringstream lines(log);
    std::string text;
    int count = 0;
    while (std::getline(lines, text)) {
        // The match keeps iterators into the text it was given, so it is made anew for each line
        // and not used after the line changes.
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        ++count;
    }
    // An empty log would pass the loop above without a single check.
    EXPECT_GT(count, 5);
    EXPECT_NE(log.find("[TonraRPC][parseHead] rpc_type error, expect RPC_TYPE_RETURN, but got 0"), std::string::npos);
    EXPECT_NE(log.find("[TonraPlayer][start] player _state=0"), std::string::npos);
    std::smatch last;
    // The log ends in a newline, so the search starts one character before it and finds the end of
    // the previous line. If there is only one line, npos + 1 wraps to 0 and the whole log is
    // taken.
    std::string lastLine = log.substr(log.rfind('\n', log.size() - 2) + 1);
    // The last line still carries its newline, which the dot does not match, so this is a search
    // and not a full match.
    ASSERT_TRUE(std::regex_search(lastLine, last, line));
    const long hour = std::stol(last[1]);
    // The log's clock runs eight hours ahead of UTC: 17 hours UTC gives 25 % 24 = 1. Two readings
    // are accepted because the hour may turn between them.
    EXPECT_TRUE(hour == (before / 3600 + 8) % 24 || hour == (after / 3600 + 8) % 24) << hour;
}
