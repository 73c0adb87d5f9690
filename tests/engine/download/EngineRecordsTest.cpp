// Engine records hand over as plain values: what a pool job delivers to the
// engine's owner is what the task filled in.
#include "engine/download/TaskJob.h"
#include "engine/download/core/DownCallbacks.h"
#include "engine/download/core/DownFileInfo.h"
#include "engine/download/core/DownOption.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

namespace {

// The pool's worker writes these fields and the test thread reads them, so both sides take
// `mutex`. It is public, like the fields, so a test can lock once and check several of them
// together.
class RecordingEngineOwner : public engine::DownEngineCallback {
public:
    void OnDownStateChanged(const std::string& key, const engine::DownStateInfo& state) override {
        const std::lock_guard lock(mutex);
        stateKey = key;
        // The parameter hides the member of the same name, so `this->` is what makes this store
        // into the owner.
        this->state = state;
    }
    void OnDownStatus(const std::string& key, const engine::DownStatusInfo& status) override {
        const std::lock_guard lock(mutex);
        statusKey = key;
        this->status = status;
        // Noted so the test can show that the report came from a thread other than its own.
        statusThread = std::this_thread::get_id();
    }

    std::mutex mutex;
    std::string stateKey;
    std::string statusKey;
    std::optional<engine::DownStateInfo> state;
    std::optional<engine::DownStatusInfo> status;
    std::thread::id statusThread;
};

TEST(EngineRecordsTest, RecordsCrossAPoolJobUnchanged) {
    using engine::DownTaskState;
    engine::DownStateInfo state{DownTaskState::kFinished,  0,        123456,         2048, 1,        "http_statistics",
                                std::make_shared<int>(42), "detail", "/music/a.mp3", true, "parent", 3};
    const engine::DownStatusInfo status{"hash", DownTaskState::kDownloading, 1, 123456, 1000, 5000, 10, 20, 15, true};
    engine::TaskPool pool(2);
    RecordingEngineOwner owner;
    // The engine copies into the job and lets its own records change at once.
    pool.Post([&owner, key = std::string("hash"), state, status] {
        owner.OnDownStateChanged(key, state);
        owner.OnDownStatus(key, status);
    });
    // Taken after the post but before the changes below. The job captured its own `state` when the
    // lambda was made, so both copies hold the original values.
    const engine::DownStateInfo sent = state;
    state.state = DownTaskState::kFailed;
    // Drops this record's reference only. The job's copy and `sent` share the same int, which
    // keeps the 42 alive for the check below.
    state.statData.reset();
    // The job sets the state first and the status second, so once a status is present the state is
    // there too.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::lock_guard lock(owner.mutex);
        return owner.status.has_value();
    }));
    const std::lock_guard lock(owner.mutex);
    EXPECT_EQ(owner.stateKey, "hash");
    EXPECT_EQ(owner.statusKey, "hash");
    ASSERT_TRUE(owner.state);
    EXPECT_EQ(*owner.state, sent);
    EXPECT_EQ(*std::static_pointer_cast<int>(owner.state->statData), 42);
    EXPECT_EQ(*owner.status, status);
    EXPECT_NE(owner.statusThread, std::this_thread::get_id());
}

TEST(EngineRecordsTest, DescriptionAndOptionsCopyWhole) {
    engine::DownFileInfo file;
    EXPECT_EQ(file.auth.downloadRight, 1) << "rights default to allowed";
    EXPECT_FALSE(file.auth.noAuth);
    file.key = "k";
    file.urls = {"http://a/1", "p2p://b"};
    file.auth.albumId = "0";
    file.auth.extraTexts[2] = "x";
    file.slices.push_back({1, 100, 200, {1, 2, 3}, {"http://s"}, "part1"});
    engine::DownOption option;
    option.quota = {5, 50};
    option.targetPath = "/t";

    engine::TaskPool pool(1);
    std::mutex mutex;
    std::optional<std::pair<engine::DownFileInfo, engine::DownOption>> received;
    // The records are captured by value and the mutex and result by reference: the copies travel
    // with the job, while the result comes back to this scope.
    pool.Post([&, file, option] {
        const std::lock_guard lock(mutex);
        received.emplace(file, option);
    });
    ASSERT_TRUE(test::waitUntil([&] {
        const std::lock_guard lock(mutex);
        return received.has_value();
    }));
    const std::lock_guard lock(mutex);
    EXPECT_EQ(received->first, file);
    EXPECT_EQ(received->second, option);
}

}  // namespace
