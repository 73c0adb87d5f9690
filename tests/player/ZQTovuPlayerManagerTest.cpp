// The shared stream player over the real controller and the WAV sink, fed by
// a generated MP3 in real download-engine cache streams; the test thread runs
// the main loop, where the states are delivered.
#include "player/playback/ZQTovuPlayerManager.h"

#include "download/stream/PlayerStreamAdapter.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "player/effects/ZQPlayManager_Effect.h"
#include "player/playback/PlayingInfo.h"
#include "support/Files.h"
#include "support/GeneratedMedia.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

using TovuState = ZQTovuParentState;
using PlimoPlayer::EngineState;
using PlimoPlayer::ErrorReport;
using PlimoPlayer::Report;
using PlimoPlayer::ReportMessage;
using PlimoPlayer::stateChanged;
using PlimoPlayer::StateReport;

using Manager = std::shared_ptr<ZQTovuPlayerManager>;

// A download-engine cache stream of the generated MP3 as the player sees it,
// filled by whoever calls `fill`. A read-only stream is the finished file.
class Mp3Stream {
public:
    // A read-only stream opens a file that must already be there, so `written` stores the song
    // before the constructor gets the path. The player sees the adapter, while the tests fill and
    // close the engine's stream behind it.
    Mp3Stream(const std::filesystem::path& path, bool readOnly = false)
        : song_(test::readFileBytes(test::generatedMedia("tagged.mp3"))),
          file_(engine::StreamAutoPtr<engine::NetFileStream>::Adopt(
              new engine::NetFileStream(readOnly ? written(path) : path.string(), size(), readOnly))),
          player_(plimo::download::PlayerStreamAdapter::Create(file_.get())) {}
    // Runs before the members go, so the adapter is given back while `file_` still holds the
    // stream.
    ~Mp3Stream() { player_->Release(); }
    Mp3Stream(const Mp3Stream&) = delete;
    Mp3Stream& operator=(const Mp3Stream&) = delete;

    PlimoPlayer::NetStreamObject* player() const { return player_; }
    engine::NetFileStream& file() const { return *file_.get(); }
    std::int64_t size() const { return static_cast<std::int64_t>(song_.size()); }

    /// Writes the song's bytes there and notifies as a download job does.
    void fill(std::int64_t offset, std::int64_t length) const {
        // The last piece is cut to what is left: with 1000 bytes in all, a fill of 512 at 512
        // writes 488. The offset must not lie past the end, or the length would turn negative.
        length = std::min(length, size() - offset);
        std::int32_t error = 0;
        file_->Write(error, offset, song_.data() + offset, static_cast<std::int32_t>(length));
        notify();
    }
    void notify() const {
        file_->AddRef();
        file_->NotifyDataChanged();
    }
    void fillAll() const { fill(0, size()); }

private:
    // The whole song at `path`, for a stream that opens a finished file.
    std::string written(const std::filesystem::path& path) const {
        test::writeFileBytes(path, song_);
        return path.string();
    }

    // Must stay the first member: `file_` is initialised through `size()` and `written()`, which
    // both read it.
    const std::vector<std::uint8_t> song_;
    engine::StreamAutoPtr<engine::NetFileStream> file_;
    PlimoPlayer::NetStreamObject* player_;
};

// Passes everything on to a stream and counts the references taken and
// given back through it.
class CountingStream final : public PlimoPlayer::NetStreamObject {
public:
    // The inner stream is borrowed and has to outlive this object. Only references taken through
    // the wrapper are counted, so a test hands the wrapper, not the inner stream, to the manager.
    explicit CountingStream(PlimoPlayer::NetStreamObject* inner) : inner_(inner) {}
    std::uint32_t AddRef() override {
        ++added;
        return inner_->AddRef();
    }
    std::uint32_t Release() override {
        ++released;
        return inner_->Release();
    }
    int GetStatus() override { return inner_->GetStatus(); }
    std::int64_t GetValidLength(std::int64_t offset) override { return inner_->GetValidLength(offset); }
    int Read(void* buffer, int length, std::int64_t offset) override { return inner_->Read(buffer, length, offset); }
    std::int64_t GetSize() override { return inner_->GetSize(); }
    void Request(std::int64_t offset, int length) override { inner_->Request(offset, length); }
    void AddObserver(PlimoPlayer::NetStreamObserver* observer) override { inner_->AddObserver(observer); }
    void RemoveObserver(PlimoPlayer::NetStreamObserver* observer) override { inner_->RemoveObserver(observer); }
    bool IsOnline() override { return inner_->IsOnline(); }
    int GetErrorCode() override { return inner_->GetErrorCode(); }

    // Two growing counters instead of one balance, so a test can also tell that references were
    // taken at all. They are atomic because a reference may be given back on another thread than
    // the one that compares them.
    std::atomic<int> added{0};
    std::atomic<int> released{0};

private:
    PlimoPlayer::NetStreamObject* const inner_;
};

// Forwards to a stream but keeps its observers to itself, so that the test
// says when they hear of new data. Its first length reading is slow: taken
// at once, handed back only after a notice came from another thread or
// `kSlowReading` passed, as when the thread reading is preempted.
class SlowFirstReadingStream final : public PlimoPlayer::NetStreamObject {
public:
    // An upper bound for the wait, so a notice that itself has to wait for the reading thread
    // cannot hang the test.
    static constexpr auto kSlowReading = 300ms;

    explicit SlowFirstReadingStream(PlimoPlayer::NetStreamObject* inner) : inner_(inner) {}
    std::uint32_t AddRef() override {
        ++held;
        return inner_->AddRef();
    }
    std::uint32_t Release() override {
        --held;
        return inner_->Release();
    }
    int GetStatus() override { return inner_->GetStatus(); }
    std::int64_t GetValidLength(std::int64_t offset) override {
        // Read before the wait on purpose: data that arrives meanwhile makes this value old by the
        // time it is returned.
        const std::int64_t reading = inner_->GetValidLength(offset);
        // The exchange lets exactly one call through. Later calls, also those made while the first
        // still waits, return their reading at once.
        if (!slowDone_.exchange(true)) {
            std::unique_lock lock(mutex_);
            slowReading_ = true;
            changed_.notify_all();
            // Waiting gives up the mutex, so `notify` can set the flag. The predicate looks at the
            // flag first, which means a notice given before this point is not lost.
            changed_.wait_for(lock, kSlowReading, [&] { return noticed_; });
        }
        return reading;
    }
    int Read(void* buffer, int length, std::int64_t offset) override { return inner_->Read(buffer, length, offset); }
    std::int64_t GetSize() override { return inner_->GetSize(); }
    void Request(std::int64_t offset, int length) override { inner_->Request(offset, length); }
    void AddObserver(PlimoPlayer::NetStreamObserver* observer) override {
        const std::lock_guard lock(observerMutex_);
        // An observer added twice is kept once and therefore hears each notice once.
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }
    void RemoveObserver(PlimoPlayer::NetStreamObserver* observer) override {
        const std::lock_guard lock(observerMutex_);
        std::erase(observers_, observer);
    }
    bool IsOnline() override { return inner_->IsOnline(); }
    int GetErrorCode() override { return inner_->GetErrorCode(); }

    /// Waits until the slow reading has begun.
    void waitForSlowReading() {
        std::unique_lock lock(mutex_);
        // The flag is never lowered again, so this returns at once if the reading began earlier.
        changed_.wait(lock, [&] { return slowReading_; });
    }
    /// Tells the observers, with their lock held as the engine does.
    void notify() {
        {
            // The inner scope ends before `mutex_` is taken. The slow reading is thus let go only
            // after every observer has handled the notice, or when its time runs out.
            const std::lock_guard lock(observerMutex_);
            for (PlimoPlayer::NetStreamObserver* observer : observers_) observer->onData(this, 0, 0);
        }
        const std::lock_guard lock(mutex_);
        noticed_ = true;
        changed_.notify_all();
    }

    /// References taken through this stream and not yet given back.
    std::atomic<int> held{0};

private:
    PlimoPlayer::NetStreamObject* const inner_;
    std::atomic<bool> slowDone_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool slowReading_ = false;
    bool noticed_ = false;
    // Kept apart from `mutex_` because it is held during the callbacks. It is not recursive, so an
    // observer must not add or remove observers from inside `onData`; another thread doing so
    // waits until the notice is over.
    std::mutex observerMutex_;
    std::vector<PlimoPlayer::NetStreamObserver*> observers_;
};

// One delivered notification as it looked on arrival: the state is taken out of the user info at
// that moment, not asked of the manager later.
struct Seen {
    std::string name;
    ZQTovuPlayerState state;
    plat::Value userInfo;
};

// Keeps what the manager posts under the given names, on the main thread,
// and checks there that deliveries never overlap and that the next report
// is not mapped before this one has been delivered.
class Observer {
public:
    // Subscribes to each name for this manager as the sender only. The callback captures `this`,
    // so the observer must not be moved, and a plain pointer to the manager, so the callback
    // itself does not keep alive what the teardown expects to be gone.
    Observer(const Manager& manager, std::vector<std::string> names) {
        for (std::string& name : names) {
            subscriptions_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                std::move(name), plat::ObjectRef(manager), nullptr,
                [this, raw = manager.get()](const plat::Notification& note) {
                    EXPECT_TRUE(plat::RunLoop::isMainThread());
                    EXPECT_FALSE(inside_) << "two deliveries at once";
                    // Stays true for the length of the callback, so a delivery nested in another
                    // one finds it set. A plain bool is enough because the callback is expected on
                    // the main thread alone.
                    inside_ = true;
                    const auto record = note.userInfo["ZQTovuPlayerState"].objectAs<ZQTovuPlayerStateValue>();
                    // The fallback of -99 equals no state the tests expect, so a missing record
                    // cannot pass for a real one.
                    const ZQTovuPlayerState state =
                        record ? record->state : ZQTovuPlayerState{static_cast<TovuState>(-99), -99};
                    // Progress posts are exempt: they need not carry a state, and their entries
                    // may show the fallback.
                    if (note.name != kZQTovuPlayerCacheBufferChangeNoti) {
                        EXPECT_NE(record, nullptr);
                        // The manager must still be in the state it announces. Were the next
                        // report mapped early, `playerState` would already be one step ahead here.
                        EXPECT_EQ(raw->playerState(), state) << "the next report was mapped before delivery";
                    }
                    seen.push_back({note.name, state, note.userInfo});
                    inside_ = false;
                }));
        }
    }
    static std::vector<std::string> stateNames() {
        return {kZQTovuPlayerStateChangeNoti, kVelanVoicePlayerStateChangeNoti, kVelanTryListenStateChangeNoti,
                kVelanBackgroundMusicStateChangeNoti};
    }

    /// Runs the main loop until `count` notifications have come.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = 20s) {
        // Counts everything since `seen` was last cleared, and returns false when the time is up.
        return plat::RunLoop::main().runUntil([&] { return seen.size() >= count; }, test::scaled(timeout));
    }
    /// Runs the main loop until a notification with that state has come.
    bool waitForState(ZQTovuPlayerState state, std::chrono::milliseconds timeout = 20s) {
        // Searches all that was kept, not just what comes from now on. A test that waits for a
        // state a second time has to clear `seen` first, or the old entry answers at once.
        return plat::RunLoop::main().runUntil(
            [&] { return std::any_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.state == state; }); },
            test::scaled(timeout));
    }
    std::vector<ZQTovuPlayerState> states() const {
        std::vector<ZQTovuPlayerState> all;
        for (const Seen& s : seen) all.push_back(s.state);
        return all;
    }

    std::vector<Seen> seen;

private:
    bool inside_ = false;
    // Declared last and so destroyed first, while `seen` and `inside_`, which the callbacks write,
    // still exist.
    std::vector<plat::Subscription> subscriptions_;
};

// A player member that counts how often it was asked to stop.
class CountingMember final : public ZQPlayControlProtocol {
public:
    void askStop() override { ++asked; }
    std::atomic<int> asked{0};
};

// A manager of its own per test, let go at the end with every state it
// still had to deliver.
class ZQTovuPlayerManagerTest : public ::testing::Test {
protected:
    // The song hash kept here decides which errors are announced, so one left by an earlier test
    // would change the outcome.
    void SetUp() override { PlayingInfo::shared()->clear(); }
    void TearDown() override {
        // The order matters: playing ends, the listener and the registry entry go, and only then
        // is the test's own reference dropped. The weak pointer must expire after that, so a test
        // that leaves another owner behind fails here. The main loop has to turn meanwhile, as
        // states still to be delivered run on it.
        manager_->stop();
        manager_->setListener(nullptr);
        manager_->playerController()->removeControlMember(manager_);
        const std::weak_ptr<ZQTovuPlayerManager> gone = manager_;
        manager_.reset();
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return gone.expired(); }, test::scaled(20s)))
            << "the manager's work queue never finished";
    }

    // Declared before the manager, so the directory with the streams' files is made first and
    // removed last.
    test::TempDir dir_;
    Manager manager_ = ZQTovuPlayerManager::create();
};

// Compares seconds with some slack for the codec and the clock: 1.9 is near 2.0, 1.8 is not.
bool near(double a, double b) { return std::abs(a - b) < 0.15; }

/// Runs the main loop until everything queued on the main queue so far has
/// run: the progress posts among it.
bool drainMainQueue() {
    bool done = false;
    // The marker runs behind everything queued before it. Posts that another thread queues
    // afterwards are not waited for, so tests that need an exact count fill the stream from this
    // thread.
    plat::DispatchQueue::main()->async([&done] { done = true; });
    return plat::RunLoop::main().runUntil([&] { return done; }, test::scaled(20s));
}

// Hands the report to the manager as the controller's listener does.
void hear(ZQTovuPlayerManager& manager, const Report& report, const char* songId = nullptr) {
    manager.playerMessageChange(static_cast<std::uint64_t>(report.msg), report.ext1, report.ext2, songId);
}

}  // namespace

TEST_F(ZQTovuPlayerManagerTest, EveryMessageMapsToItsStateAndItsKeys) {
    Observer observer(manager_, Observer::stateNames());
    // The engine reports the source set and the pipeline built, then waits
    // for a prepare that never comes: the rows below are all it reports.
    manager_->setDataSourceWithPath(test::generatedMedia("tagged.mp3").string(), plat::Value("hash"), 0);
    // Lets the engine's own reports pass first; one arriving among the rows would be taken for the
    // answer to a row.
    ASSERT_TRUE(observer.waitForState({TovuState::PipelineBuilt, -1}));

    struct Row {
        Report report;
        ZQTovuPlayerState state;  // after the message
        std::vector<std::string> keys;
    };
    const std::vector<std::string> plain = {"userData", "ZQTovuPlayerState"};
    // The order of the keys counts too, since the lists are compared element by element.
    const std::vector<std::string> stopKeys = {"stopTime", "duration", "userData", "ZQTovuPlayerState"};
    // Numbers stand where the engine sends no name: a state past its own, a
    // sub-kind or message it does not have, details it does not give.
    const Row rows[] = {
        {stateChanged(EngineState::Idle), {TovuState::Idle, -1}, plain},
        {stateChanged(EngineState::SourceSet), {TovuState::SourceSet, -1}, plain},
        {stateChanged(EngineState::PipelineBuilt), {TovuState::PipelineBuilt, -1}, plain},
        {stateChanged(EngineState::Preparing), {TovuState::Preparing, 0}, plain},
        {stateChanged(EngineState::Ready), {TovuState::Preparing, 2}, plain},
        {stateChanged(EngineState::Failed), {TovuState::Preparing, 2}, plain},
        {stateChanged(EngineState::Playing), {TovuState::Playing, -1}, plain},
        {Report::of(StateReport::StateChanged, 10), {TovuState::Playing, -1}, plain},
        {Report::of(StateReport::BufferingBegan, 7), {TovuState::Buffering, 0}, plain},
        {Report::of(StateReport::BufferingEnded, 7), {TovuState::Buffering, 2}, plain},
        {stateChanged(EngineState::Paused), {TovuState::Paused, -1}, plain},
        {Report{5, 3, 0}, {TovuState::Paused, -1}, plain},
        {stateChanged(EngineState::Stopped), {TovuState::Stopped, -1}, stopKeys},
        {Report::of(StateReport::StateChanged, 9), {TovuState::Unknown, -1}, plain},
        {Report{3, 5, 5}, {TovuState::OutputBufferFilled, -1}, plain},
        {Report{7, 0, 0}, {TovuState::OutputBufferFilled, -1}, plain},
        {Report::of(ErrorReport::NoOutput, 1), {TovuState::Failed, 3}, plain},
        {Report::of(ReportMessage::Completed),
         {TovuState::Completed, -1},
         {"completeTime", "streamState", "userData", "ZQTovuPlayerState"}},
    };
    // The rows share one manager, so each starts from the state the row before it left. That is
    // how the unmapped messages are checked: the engine's Failed after Ready keeps {Preparing, 2},
    // and message 5 after Paused keeps {Paused, -1}. Even then one notification is posted,
    // carrying the unchanged state. Moving a row can therefore change what it has to expect.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.report.msg << "," << row.report.ext1 << "," << row.report.ext2);
        // With nothing left from the previous row, the first entry is the answer to this one.
        observer.seen.clear();
        hear(*manager_, row.report);
        ASSERT_TRUE(observer.waitFor(1));
        const Seen& seen = observer.seen.front();
        EXPECT_EQ(seen.name, kZQTovuPlayerStateChangeNoti);
        EXPECT_EQ(seen.state, row.state);
        EXPECT_EQ(manager_->playerState(), row.state);
        std::vector<std::string> keys;
        for (const auto& [key, value] : seen.userInfo.dictionary()) keys.push_back(key);
        EXPECT_EQ(keys, row.keys);
        EXPECT_EQ(seen.userInfo["userData"].toString(), "hash");
    }
    // Without a stream the ended song's stream reads as complete; nothing
    // played, so the sampled times are 0.
    EXPECT_EQ(observer.seen.front().userInfo["streamState"].toInt(-1), 1);
    EXPECT_EQ(observer.seen.front().userInfo["completeTime"].toDouble(-1), 0.0);
}

TEST_F(ZQTovuPlayerManagerTest, AnErrorIsAnnouncedOnlyForTheCurrentSongWithTheStreamsState) {
    Observer observer(manager_, Observer::stateNames());
    Mp3Stream stream(dir_ / "song.mp3");
    stream.fillAll();
    manager_->setDataSource(stream.player(), plat::Value("current"), 0);
    ASSERT_TRUE(observer.waitForState({TovuState::PipelineBuilt, -1}));
    stream.file().Close(107);
    {
        // `PlayingInfo` is one object for the whole process and carries its own lock, which is
        // held for the write.
        std::lock_guard lock(*PlayingInfo::shared());
        PlayingInfo::shared()->songHash = "current";
    }
    observer.seen.clear();
    // Five reports follow and four announcements are expected. This one belongs to a song that is
    // not the current one: it sets the state to {Failed, 5} in silence.
    hear(*manager_, Report::of(ErrorReport::Network, 0), "earlier");
    // The engine's Failed state maps to no state of its own, so its announcement shows the
    // {Failed, 5} that the silent error left behind.
    hear(*manager_, stateChanged(EngineState::Failed));
    hear(*manager_, Report::of(ErrorReport::Unplayable, 0), "current");
    hear(*manager_, Report{4, 7, 0});  // a kind past the engine's own
    // Reports are mapped one at a time, in order: once the one heard after
    // them is announced, an announcement of the earlier song's error would
    // have come before it.
    hear(*manager_, Report::of(ReportMessage::BufferFilled));
    ASSERT_TRUE(observer.waitForState({TovuState::OutputBufferFilled, -1}));
    ASSERT_EQ(observer.seen.size(), 4u) << "the earlier song's error is not announced";
    EXPECT_EQ(observer.seen[0].state, (ZQTovuPlayerState{TovuState::Failed, 5})) << "its state is kept all the same";
    EXPECT_EQ(observer.seen[1].state, (ZQTovuPlayerState{TovuState::Failed, 6}));
    EXPECT_EQ(observer.seen[2].state, (ZQTovuPlayerState{TovuState::Failed, 7}))
        << "an error without an id is announced";
    // Only the two announced errors are looked at; entry 0 is a state change and entry 3 the
    // filled buffer, neither of which is checked for these keys.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(observer.seen[i].userInfo["streamState"].toInt(-100), stream.player()->GetStatus());
        EXPECT_EQ(observer.seen[i].userInfo["streamErrorCode"].toInt(-100), 7) << "close reason less 100";
    }
    {
        std::lock_guard lock(*PlayingInfo::shared());
        PlayingInfo::shared()->clear();
    }
}

TEST_F(ZQTovuPlayerManagerTest, ThePlayTypeChoosesTheName) {
    // Type 4 has no name of its own and falls back to that of type 0.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, kZQTovuPlayerStateChangeNoti},   {1, kVelanVoicePlayerStateChangeNoti},
        {2, kVelanTryListenStateChangeNoti}, {3, kVelanBackgroundMusicStateChangeNoti},
        {4, kZQTovuPlayerStateChangeNoti},
    };
    Observer observer(manager_, Observer::stateNames());
    for (const auto& [type, name] : cases) {
        observer.seen.clear();
        manager_->setType(type);
        // The filled buffer is reported each time, so the name is the only thing that varies with
        // the type.
        hear(*manager_, Report::of(ReportMessage::BufferFilled));
        ASSERT_TRUE(observer.waitFor(1));
        EXPECT_EQ(observer.seen.front().name, name) << "type " << type;
        // Without a source there is no user data, and the key is then left out instead of being
        // posted with an empty value.
        EXPECT_FALSE(observer.seen.front().userInfo.dictionary().contains("userData")) << "none was set";
    }
}

TEST_F(ZQTovuPlayerManagerTest, ReportsFromManyThreadsAreDeliveredOneAtATimeInOrder) {
    Observer observer(manager_, Observer::stateNames());
    constexpr int kReports = 300;
    // A single sender gives the reports a definite order, while this thread turns the main loop
    // and takes deliveries at the same time. The observer's check against `playerState` would
    // catch a report mapped too early.
    std::thread engine([&] {
        for (int i = 0; i < kReports; ++i)
            hear(*manager_, Report{static_cast<std::int32_t>(ReportMessage::Error), i, 0});
    });
    ASSERT_TRUE(observer.waitFor(kReports));
    engine.join();
    // The first detail of an error report becomes the second number of the state, so the values 0
    // to 299 double as sequence numbers: a lost, repeated or swapped report shows up at its index.
    for (int i = 0; i < kReports; ++i) ASSERT_EQ(observer.seen[i].state, (ZQTovuPlayerState{TovuState::Failed, i}));
}

TEST_F(ZQTovuPlayerManagerTest, ASongPlaysToItsEndFromAStreamThatAWriterFills) {
    // Set before the source, so that the sink is already chosen when the player comes to open its
    // output.
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + (dir_ / "played.wav").string());
    Observer observer(manager_, Observer::stateNames());
    Mp3Stream stream(dir_ / "song.mp3");
    manager_->setDataSource(stream.player(), plat::Value("hashA"), 0);
    // The stream is current as soon as the call returns, without a turn of the main loop.
    EXPECT_EQ(manager_->currentStream(), stream.player());
    manager_->prepareAsync();
    manager_->start();
    EXPECT_TRUE(manager_->willAutoPlay());
    // Writes 4096 bytes and pauses a millisecond, so the player starts on a stream that is still
    // mostly empty and has to keep up with the writer. `fill` shortens the last piece.
    std::thread writer([&] {
        for (std::int64_t offset = 0; offset < stream.size(); offset += 4096) {
            stream.fill(offset, 4096);
            std::this_thread::sleep_for(1ms);
        }
    });
    const bool ended = observer.waitForState({TovuState::Completed, -1}, 30s);
    // Joined before the assertion below: leaving the test with a running `std::thread` would end
    // the process.
    writer.join();
    ASSERT_TRUE(ended) << testing::PrintToString(observer.states().size());
    const std::vector<ZQTovuPlayerState> states = observer.states();
    const std::vector<ZQTovuPlayerState> firstStates = {
        {TovuState::SourceSet, -1}, {TovuState::PipelineBuilt, -1}, {TovuState::Preparing, 0}};
    // Five is the least possible: the three states compared below, then Playing and Completed. Any
    // buffering in between makes it more.
    ASSERT_GE(states.size(), 5u);
    EXPECT_TRUE(std::equal(firstStates.begin(), firstStates.end(), states.begin()));
    EXPECT_NE(std::find(states.begin(), states.end(), ZQTovuPlayerState{TovuState::Playing, -1}), states.end());
    // The end of the song must also be the last thing announced so far.
    const Seen& end = observer.seen.back();
    EXPECT_EQ(end.state, (ZQTovuPlayerState{TovuState::Completed, -1}));
    EXPECT_EQ(end.userInfo["streamState"].toInt(-1), stream.player()->GetStatus());
    EXPECT_EQ(end.userInfo["userData"].toString(), "hashA");
    // A stream that was opened for downloading stays online even when all its bytes have arrived;
    // only the cached share tells that it is full.
    EXPECT_TRUE(manager_->isOnLine());
    EXPECT_DOUBLE_EQ(manager_->streamCacheBufferLen(), 1.0);
}

TEST_F(ZQTovuPlayerManagerTest, ASongSetWhileAnotherPlaysEndsTheOldOneUnderTheNewHash) {
    // Nothing is pulled from the manual device, so the first song is still
    // playing when the second comes.
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    Observer observer(manager_, Observer::stateNames());
    const auto other = std::make_shared<CountingMember>();
    manager_->playerController()->registerControlMember(other);
    Mp3Stream first(dir_ / "first.mp3");
    Mp3Stream second(dir_ / "second.mp3");
    first.fillAll();
    second.fillAll();
    manager_->setDataSource(first.player(), plat::Value("hashA"), 0);
    manager_->prepareAsync();
    manager_->start();
    ASSERT_TRUE(observer.waitForState({TovuState::Playing, -1}));
    const PlimoPlayer::AudioParams playing = manager_->audioParams();
    EXPECT_EQ(playing.sampleRate, 44100);
    EXPECT_EQ(playing.channels, 2);
    // While a song plays, the bit rate is the one in the audio parameters; without any source the
    // manager names a rate of its own.
    EXPECT_EQ(manager_->currentBitrate(), playing.bitRate);
    EXPECT_TRUE(manager_->isPlaying());

    observer.seen.clear();
    // Setting the first song has already asked this member, so the count starts afresh for the
    // second.
    other->asked = 0;
    manager_->setDataSource(second.player(), plat::Value("hashB"), 0);
    // Checked without turning the main loop: the asking is done by the time the call returns.
    EXPECT_EQ(other->asked, 1);
    EXPECT_FALSE(manager_->willAutoPlay()) << "the manager stopped itself too";
    ASSERT_TRUE(observer.waitForState({TovuState::SourceSet, -1}));
    manager_->playerController()->removeControlMember(other);
    ASSERT_GE(observer.seen.size(), 2u);
    // The old song's stop is announced directly before the new source, which makes it the last
    // entry but one.
    const Seen& stopped = observer.seen[observer.seen.size() - 2];
    EXPECT_EQ(stopped.state, (ZQTovuPlayerState{TovuState::Stopped, -1}));
    EXPECT_TRUE(near(stopped.userInfo["duration"].toDouble(), 2.0)) << stopped.userInfo["duration"].toDouble();
    EXPECT_GE(stopped.userInfo["stopTime"].toDouble(-1), 0.0);
    // The song lasts about 2 seconds; the limit leaves a tenth above that.
    EXPECT_LE(stopped.userInfo["stopTime"].toDouble(), 2.1);
    // The new hash is already in place when the old song's stop is mapped. A listener therefore
    // cannot tell from the user data which song stopped.
    EXPECT_EQ(stopped.userInfo["userData"].toString(), "hashB");
    EXPECT_EQ(observer.seen.back().userInfo["userData"].toString(), "hashB");
}

TEST_F(ZQTovuPlayerManagerTest, ThePlayTypeChoosesWhoIsStopped) {
    const auto other = std::make_shared<CountingMember>();
    manager_->playerController()->registerControlMember(other);
    Mp3Stream stream(dir_ / "song.mp3");
    const ZQPlayerController::Member keepOther[] = {other};
    // `otherAsked` and `selfAsked` say who is told to stop by the call in `set`: the registered
    // bystander and the manager under test.
    struct Case {
        const char* name;
        std::function<void()> set;
        bool otherAsked;
        bool selfAsked;
    };
    // Streams and paths differ for try-listen: with a path the manager stops itself as well, with
    // a stream it does not. The list of spared members takes effect for a song but not for a
    // try-listen, where the other member is asked although it is listed. An unknown type, a null
    // stream and an empty path ask nobody. The path cases name a file that need not exist, because
    // the asking does not depend on opening it.
    const Case cases[] = {
        {"stream, song", [&] { manager_->setDataSource(stream.player(), {}, 0); }, true, true},
        {"stream, song sparing another", [&] { manager_->setDataSource(stream.player(), {}, 0, keepOther); }, false,
         true},
        {"stream, background", [&] { manager_->setDataSource(stream.player(), {}, 3); }, true, true},
        {"stream, voice", [&] { manager_->setDataSource(stream.player(), {}, 1); }, true, false},
        {"stream, try-listen", [&] { manager_->setDataSource(stream.player(), {}, 2, keepOther); }, true, false},
        {"stream, unknown type", [&] { manager_->setDataSource(stream.player(), {}, 4); }, false, false},
        {"no stream", [&] { manager_->setDataSource(nullptr, {}, 0); }, false, false},
        {"path, song", [&] { manager_->setDataSourceWithPath("/none.mp3", {}, 0); }, true, true},
        {"path, voice", [&] { manager_->setDataSourceWithPath("/none.mp3", {}, 1); }, true, false},
        {"path, try-listen", [&] { manager_->setDataSourceWithPath("/none.mp3", {}, 2); }, true, true},
        {"path, background", [&] { manager_->setDataSourceWithPath("/none.mp3", {}, 3); }, true, true},
        {"path, unknown type", [&] { manager_->setDataSourceWithPath("/none.mp3", {}, 9); }, false, false},
        {"empty path", [&] { manager_->setDataSourceWithPath("", {}, 0); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other->asked = 0;
        // Raises the auto-play flag, which `askStop` lowers again. The flag after the call thus
        // tells whether the manager was among those asked.
        manager_->start();
        c.set();
        EXPECT_EQ(other->asked, c.otherAsked ? 1 : 0);
        EXPECT_EQ(manager_->willAutoPlay(), !c.selfAsked);
    }
    manager_->playerController()->removeControlMember(other);
}

TEST_F(ZQTovuPlayerManagerTest, StreamQueriesFollowTheCurrentStream) {
    EXPECT_FALSE(manager_->isOnLine());
    EXPECT_EQ(manager_->streamCacheBufferLen(), 0.0);
    EXPECT_EQ(manager_->currentStream(), nullptr);
    const PlimoPlayer::AudioParams requested = manager_->audioParams();
    EXPECT_EQ(requested.channels, 2);
    // Before any source is set the queries answer with defaults instead of failing: two channels
    // and 64000.
    EXPECT_EQ(manager_->currentBitrate(), 64000);

    Mp3Stream filling(dir_ / "filling.mp3");
    filling.fill(0, filling.size() / 4);
    manager_->setDataSource(filling.player(), {}, 0);
    EXPECT_TRUE(manager_->isOnLine());
    // The expected share is divided in float as well. `EXPECT_DOUBLE_EQ` allows only a few units
    // in the last place of a double, so a quotient worked out in double would differ as soon as
    // the quarter is not exact.
    EXPECT_DOUBLE_EQ(manager_->streamCacheBufferLen(),
                     static_cast<float>(filling.size() / 4) / static_cast<float>(filling.size()));

    filling.file().SetFileSize(0);
    // A size of 0 yields a share of 0, not the result of a division by zero.
    EXPECT_EQ(manager_->streamCacheBufferLen(), 0.0) << "size unknown";

    Mp3Stream finished(dir_ / "finished.mp3", true);
    manager_->setDataSource(finished.player(), {}, 0);
    EXPECT_EQ(manager_->currentStream(), finished.player());
    // A stream over a finished file needs no download: it is offline and fully cached from the
    // start.
    EXPECT_FALSE(manager_->isOnLine());
    EXPECT_EQ(manager_->streamCacheBufferLen(), 1.0);

    manager_->setDataSourceWithPath(test::generatedMedia("tagged.mp3").string(), {}, 0);
    // A path replaces the stream altogether, so the stream queries go back to their answers for no
    // stream.
    EXPECT_EQ(manager_->currentStream(), nullptr);
    EXPECT_FALSE(manager_->isOnLine());
}

TEST_F(ZQTovuPlayerManagerTest, ProgressIsPostedOnlyForTheCurrentStream) {
    Observer observer(manager_, {kZQTovuPlayerCacheBufferChangeNoti});
    Mp3Stream first(dir_ / "first.mp3");
    Mp3Stream second(dir_ / "second.mp3");
    manager_->setDataSource(first.player(), {}, 0);
    // The main loop has not turned since the source was set, so the first post to be delivered
    // already carries these 1000 bytes.
    first.fill(0, 1000);
    ASSERT_TRUE(observer.waitFor(1));
    EXPECT_EQ(observer.seen.back().userInfo["fileSize"].toInt(), first.size());
    EXPECT_EQ(observer.seen.back().userInfo["size"].toInt(), 1000);

    // Setting a source posts what it holds; fills post from the filling
    // thread, here the test's: draining the main queue delivers them all.
    manager_->setDataSource(second.player(), {}, 0);
    // Delivers what setting the second source posted, so that the clearing below removes it and
    // only posts caused by the fills remain.
    ASSERT_TRUE(drainMainQueue());
    observer.seen.clear();
    // The figures are chosen to tell the streams apart: the replaced one now holds 2000 bytes, the
    // current one will hold 3000.
    first.fill(1000, 1000);
    second.fill(0, 3000);
    ASSERT_TRUE(drainMainQueue());
    ASSERT_FALSE(observer.seen.empty());
    for (const Seen& seen : observer.seen) {
        EXPECT_EQ(seen.userInfo["size"].toInt(), 3000) << "the replaced stream is not heard";
    }
}

TEST_F(ZQTovuPlayerManagerTest, AProgressBurstQueuesOnePostWithTheNewestFigures) {
    Observer observer(manager_, {kZQTovuPlayerCacheBufferChangeNoti});
    Mp3Stream stream(dir_ / "burst.mp3");
    manager_->setDataSource(stream.player(), {}, 0);
    // The main loop does not turn while the reports arrive, as when a fast
    // download outruns the interface.
    for (std::int64_t offset = 0; offset < 100 * 10; offset += 10) stream.fill(offset, 10);
    ASSERT_TRUE(drainMainQueue());
    // Setting the source and a hundred fills of 10 bytes gave many reasons to post, but a post
    // that is still queued is reused and reads its figures late: one delivery, showing 100 times
    // 10, or 1000 bytes.
    ASSERT_EQ(observer.seen.size(), 1U);
    EXPECT_EQ(observer.seen.back().userInfo["size"].toInt(), 1000);

    stream.fill(1000, 500);
    // Once a post has been delivered the next report must queue a new one. If the mark for a
    // queued post were not taken back, progress would stop here after the first delivery.
    ASSERT_TRUE(observer.waitFor(2)) << "a report after the post is posted again";
    EXPECT_EQ(observer.seen.back().userInfo["size"].toInt(), 1500);
}

TEST_F(ZQTovuPlayerManagerTest, AReadingTakenBeforeANoticeNeverOutlivesIt) {
    Observer observer(manager_, {kZQTovuPlayerCacheBufferChangeNoti});
    Mp3Stream stream(dir_ / "raced.mp3");
    SlowFirstReadingStream raced(stream.player());
    // While setting the source reads the empty stream, a download thread
    // fills it and says so; the older reading must not be the last word.
    std::thread download([&] {
        raced.waitForSlowReading();
        // This also notifies the stream's own observers, but the manager is not one of them: the
        // wrapper kept its observer to itself. It hears of the data only through the next call.
        stream.fillAll();
        raced.notify();
    });
    // The first reading finds 0 bytes and is held back; the song is then written and announced,
    // and only afterwards does the 0 come back. Posting it as the newest figure would leave the
    // progress at 0 for good, as no further notice follows.
    manager_->setDataSource(&raced, {}, 0);
    const bool whole = plat::RunLoop::main().runUntil(
        [&] { return !observer.seen.empty() && observer.seen.back().userInfo["size"].toInt() == stream.size(); },
        test::scaled(5s));
    download.join();
    EXPECT_TRUE(whole) << "last posted size: "
                       << (observer.seen.empty() ? -1 : observer.seen.back().userInfo["size"].toInt());
    // The player lets go of the stream before it goes.
    manager_->setDataSourceWithPath(test::generatedMedia("tagged.mp3").string(), {}, 0);
    // `raced` lives on this stack and the player returns its references in its own time, so the
    // test must not end before the count is 0.
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return raced.held == 0; }, test::scaled(20s)));
}

TEST_F(ZQTovuPlayerManagerTest, SwappingStreamsWhileOneIsWrittenDoesNotDeadlock) {
    // One stream is being written all the time and the other stays empty, so half of the swaps
    // detach an observer from a busy stream and half attach one to it.
    const Mp3Stream written(dir_ / "written.mp3");
    const Mp3Stream other(dir_ / "other.mp3");
    std::promise<void> finished;
    // Two threads that wait for each other would hang the whole run without a word. The watchdog
    // turns that into a message and an abort after a scaled 30 seconds.
    std::thread watchdog([done = finished.get_future()] {
        if (done.wait_for(test::scaled(30s)) != std::future_status::ready) {
            std::fprintf(stderr, "stream swaps deadlocked against the stream's observer lock\n");
            std::abort();
        }
    });
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::int64_t offset = 0;
        while (writing) {
            written.fill(offset, 512);
            // Goes round for as long as the swaps last. With a size of 1000 the offsets would be
            // 0, 512 and then 24, so a round need not start at 0 again; `fill` cuts the piece that
            // reaches the end.
            offset = (offset + 512) % written.size();
            // Notices without writes keep the stream inside its observers
            // most of the time, where a swap meets them.
            for (int i = 0; i < 20; ++i) written.notify();
        }
    });
    for (int i = 0; i < 200; ++i) {
        manager_->setDataSource(i % 2 == 0 ? written.player() : other.player(), {}, 0);
        // One turn for each swap lets queued main-thread work run in between instead of piling up
        // for 200 rounds.
        plat::RunLoop::main().runOnce();
    }
    writing = false;
    writer.join();
    // Told only after the writer has been joined, so a writer stuck inside a notice is caught by
    // the watchdog too.
    finished.set_value();
    watchdog.join();
    // The last round is number 199, an odd one, which sets the other stream.
    EXPECT_EQ(manager_->currentStream(), other.player());
}

TEST_F(ZQTovuPlayerManagerTest, StreamReferencesAreBalanced) {
    Mp3Stream a(dir_ / "a.mp3");
    Mp3Stream b(dir_ / "b.mp3");
    // The manager is given the wrappers alone, so every reference it takes or returns on these
    // streams passes the counters.
    CountingStream countA(a.player());
    CountingStream countB(b.player());
    manager_->setDataSource(&countA, {}, 0);
    manager_->setDataSource(&countB, {}, 0);
    // Coming back to a stream that was replaced before is the interesting case: what the first use
    // still has to return must not be mixed up with what the second one holds.
    manager_->setDataSource(&countA, {}, 0);
    EXPECT_GE(countA.added - countA.released, 1) << "the current stream is held";
    manager_->setDataSourceWithPath(test::generatedMedia("tagged.mp3").string(), {}, 0);
    // References may come back after the call that replaced the stream has returned, so the
    // balance is awaited instead of checked at once.
    const bool balanced = plat::RunLoop::main().runUntil(
        [&] { return countA.added == countA.released && countB.added == countB.released; }, test::scaled(20s));
    EXPECT_TRUE(balanced) << "a: " << countA.added << "/" << countA.released << ", b: " << countB.added << "/"
                          << countB.released;
    // Rules out a balance of nothing: the first stream was set twice and the second once, so at
    // least as many references must have been taken.
    EXPECT_GE(countA.added, 2);
    EXPECT_GE(countB.added, 1);
}

TEST_F(ZQTovuPlayerManagerTest, ControlsKeepTheAutoPlayFlagAndSpeakSeconds) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    Observer observer(manager_, Observer::stateNames());
    manager_->PlayOrPause();
    EXPECT_FALSE(manager_->willAutoPlay()) << "idle: nothing";
    manager_->setDataSourceWithPath(test::generatedMedia("long.flac").string(), {}, 0);
    manager_->prepareAsync();
    ASSERT_TRUE(observer.waitForState({TovuState::Preparing, 0}));
    manager_->PlayOrPause();
    EXPECT_FALSE(manager_->willAutoPlay()) << "preparing: nothing";
    // Preparing alone ends here and does not begin to play; that takes the `start` below.
    ASSERT_TRUE(observer.waitForState({TovuState::Preparing, 2}));
    manager_->start();
    ASSERT_TRUE(observer.waitForState({TovuState::Playing, -1}));
    EXPECT_TRUE(manager_->willAutoPlay());
    // The toggle acts on the state it finds: it pauses while playing and lowers the flag, and
    // resumes further down when paused. While idle or preparing it left the flag alone.
    manager_->PlayOrPause();
    ASSERT_TRUE(observer.waitForState({TovuState::Paused, -1}));
    EXPECT_FALSE(manager_->willAutoPlay());
    EXPECT_FALSE(manager_->isPlaying());
    manager_->seekTo(30.0);
    // The target is readable at once, although playback is paused and nothing is pulled from the
    // manual device.
    EXPECT_DOUBLE_EQ(manager_->position(), 30.0) << "seconds in, seconds out";
    manager_->PlayOrPause();
    EXPECT_TRUE(manager_->willAutoPlay());
    // The Playing state from before the pause is still kept and would satisfy the wait below.
    // Nothing new is lost, since entries are added only while the main loop turns.
    observer.seen.clear();
    ASSERT_TRUE(observer.waitForState({TovuState::Playing, -1}));
    // The entry the registry uses when another player takes over; it both lowers the flag and
    // stops the song.
    manager_->askStop();
    EXPECT_FALSE(manager_->willAutoPlay());
    ASSERT_TRUE(observer.waitForState({TovuState::Stopped, -1}));
    // The stop time follows the seek to 30 seconds, with half a second of slack; counted from the
    // start of playback it would be near 0.
    EXPECT_GE(observer.seen.back().userInfo["stopTime"].toDouble(), 29.5);
    EXPECT_TRUE(near(observer.seen.back().userInfo["duration"].toDouble(), 40.0));
}

// The shared manager may have played for an earlier suite of this process:
// only what it is made with is checked on it, the first state on a new one.
TEST(ZQTovuPlayerManagerShared, OneManagerWithTheSharedEffectManager) {
    const auto& shared = ZQTovuPlayerManager::sharedTovuPlayerManager();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(ZQTovuPlayerManager::sharedTovuPlayerManager(), shared);
    EXPECT_EQ(shared->playManagerEffect(), ZQPlayManager_Effect::shared());
    // The shared manager is in the registry without the test having put it there, so other players
    // can ask it to stop.
    const auto members = shared->playerController()->memberArray();
    EXPECT_NE(std::find(members.begin(), members.end(), shared), members.end());

    const auto fresh = ZQTovuPlayerManager::create();
    // A new manager starts at {Idle, 0}, which differs from the {Idle, -1} that an idle report
    // from the engine maps to.
    EXPECT_EQ(fresh->playerState(), (ZQTovuPlayerState{TovuState::Idle, 0}));
    EXPECT_FALSE(fresh->willAutoPlay());
    EXPECT_FALSE(fresh->isRepeat());
}
