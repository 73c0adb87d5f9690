// A sliced parent task and its children, each child on a scripted protocol
// and a real file in the parent's folder: which slice starts when, how the
// parent shares its speed limit, and how a set provider flag continues.
#include "TaskDoubles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using engine::DownTask;

constexpr std::int64_t kSlice = 100;
constexpr int kCount = 5;

class SliceSchedulingTest : public testing::Test {
protected:
    using enum engine::DownTaskState;

    void SetUp() override {
        engine::DownFileInfo info;
        info.key = "parent";
        info.dataPath = (dir_ / "slices").string();
        info.sliced = true;
        info.hugeSize = kCount * kSlice;
        for (int i = 0; i < kCount; ++i) {
            engine::SliceInfo slice;
            slice.index = i;
            slice.offset = i * kSlice;
            slice.length = kSlice;
            slice.urls = {"http://127.0.0.1:1/s" + std::to_string(i)};
            slice.fileName = "s" + std::to_string(i);
            info.slices.push_back(slice);
        }
        parent_ = rig_.Make(info);
        std::vector<std::shared_ptr<DownTask>> children;
        for (const auto& slice : info.slices) {
            engine::DownFileInfo child;
            child.key = "child" + std::to_string(slice.index);
            child.dataPath = info.dataPath + "/" + slice.fileName;
            child.urls = slice.urls;
            child.fileSize = slice.length;
            children.push_back(rig_.Make(child));
            rig_.With(*children.back(), [&](DownTask& t) {
                t.MarkAsChild(slice.index, info.key);
                return 0;
            });
        }
        children_ = children;
        rig_.With(*parent_, [&](DownTask& t) {
            t.SetChildren(children);
            return 0;
        });
    }
    /// Starts the parent (which starts the first slice it may) and notes the protocol.
    void StartParent() {
        ASSERT_TRUE(rig_.With(*parent_, [](DownTask& t) { return t.Start(); }));
        Note();
    }
    void Read(std::int32_t part, std::int64_t offset, bool nearEnd) {
        rig_.With(*parent_, [&](DownTask& t) {
            t.OnHugeRead(part, offset, nearEnd);
            return 0;
        });
        Note();
    }
    /// Files the newest protocol under the child that runs on it.
    void Note() {
        const auto last = rig_.source.Last();
        if (!last || std::find(protocols_.begin(), protocols_.end(), last) != protocols_.end()) return;
        protocols_.push_back(last);
        for (int i = 0; i < kCount; ++i) {
            if (States()[static_cast<std::size_t>(i)] == kStarting && !byChild_.contains(i)) byChild_[i] = last;
        }
    }
    std::vector<engine::DownTaskState> States() {
        std::vector<engine::DownTaskState> states;
        for (const auto& child : children_)
            states.push_back(rig_.With(*child, [](DownTask& t) { return t.GetState(); }));
        return states;
    }
    std::vector<engine::DownTaskState> ContinueWithProviderFlag(bool focus);
    /// The child's whole slice arrives and its protocol finishes.
    void Finish(int child) {
        byChild_.at(child)->Feed(0, std::string(kSlice, static_cast<char>('a' + child)));
        byChild_.at(child)->Post({engine::DownProtocolEventInfo::kFinished, 0, 0, {}, {}});
        rig_.Drain();
        ASSERT_EQ(States()[static_cast<std::size_t>(child)], kFinished);
    }
    std::string LastSpeed(int child) {
        std::string last;
        for (const auto& call : byChild_.at(child)->Calls())
            if (call.rfind("SetHttpSpeed ", 0) == 0) last = call.substr(13);
        return last;
    }

    test::TempDir dir_;
    test::TaskRig rig_;
    std::shared_ptr<DownTask> parent_;
    std::vector<std::shared_ptr<DownTask>> children_;
    std::vector<std::shared_ptr<test::ScriptedProtocol>> protocols_;
    std::map<int, std::shared_ptr<test::ScriptedProtocol>> byChild_;
};

TEST_F(SliceSchedulingTest, ReadsStartTheSliceTheyNeedAndOneAheadNearAFullSliceEnd) {
    Read(3, 3 * kSlice + 50, false);
    EXPECT_EQ(States(), (std::vector{kIdle, kIdle, kIdle, kIdle, kIdle}))
        << "a parent that was not started starts nothing";

    StartParent();
    EXPECT_EQ(States(), (std::vector{kStarting, kIdle, kIdle, kIdle, kIdle})) << "the start takes the first slice";
    EXPECT_EQ(rig_.With(*parent_, [](DownTask& t) { return t.GetState(); }), kStarting);

    Read(3, 3 * kSlice + 50, false);
    EXPECT_EQ(States(), (std::vector{kStarting, kIdle, kIdle, kStarting, kIdle})) << "a read in slice 3 starts slice 3";
    Read(0, 2 * kSlice + 10, false);
    EXPECT_EQ(States(), (std::vector{kStarting, kIdle, kIdle, kStarting, kIdle}))
        << "a slice found by search is not started";

    // Slice 3 is all there: near its end slice 4 is fetched ahead, elsewhere nothing.
    Finish(3);
    Read(3, 3 * kSlice + 90, false);
    EXPECT_EQ(States()[4], kIdle);
    Read(3, 3 * kSlice + 90, true);
    EXPECT_EQ(States()[4], kStarting) << "near the end of a full slice 3, slice 4 starts";

    // The last slice has nothing after it.
    Finish(4);
    Read(4, 4 * kSlice + 95, true);
    EXPECT_EQ(States(), (std::vector{kStarting, kIdle, kIdle, kFinished, kFinished}));
}

TEST_F(SliceSchedulingTest, SpeedLimitFavoursTheFocusSlice) {
    StartParent();
    Read(1, kSlice + 1, false);
    Read(2, 2 * kSlice + 1, false);
    ASSERT_EQ(States(), (std::vector{kStarting, kStarting, kStarting, kIdle, kIdle}));
    struct Case {
        std::int32_t limit;
        const char* focus;
        const char* others;
    };
    // Slice 2 started last: it is the current one. Without a limit and with
    // no speed yet, the others get the 51200 floor.
    for (const Case& c : {Case{100000, "80000", "10000"}, Case{-1, "-1", "51200"}, Case{7, "6", "0"}}) {
        rig_.With(*parent_, [&](DownTask& t) {
            t.SetSpeedLimit(c.limit);
            return 0;
        });
        EXPECT_EQ(LastSpeed(2), c.focus) << c.limit;
        EXPECT_EQ(LastSpeed(0), c.others) << c.limit;
        EXPECT_EQ(LastSpeed(1), c.others) << c.limit;
    }

    // A read range moves the focus to the first running slice that ends after it.
    rig_.With(*parent_, [](DownTask& t) {
        t.SetReadRange(kSlice / 2, 10);
        t.SetSpeedLimit(100000);
        return 0;
    });
    EXPECT_EQ(LastSpeed(0), "80000");
    EXPECT_EQ(LastSpeed(2), "10000");

    // With a single running slice, it gets the whole limit.
    for (int i : {0, 1})
        rig_.With(*children_[static_cast<std::size_t>(i)], [](DownTask& t) {
            t.Stop(0);
            return 0;
        });
    rig_.With(*parent_, [](DownTask& t) {
        t.SetSpeedLimit(30000);
        return 0;
    });
    EXPECT_EQ(LastSpeed(2), "30000");
}

/// Slice 0 finished, slices 1 and 4 stopped, none running: setting the
/// provider flag continues one of the stopped slices.
std::vector<engine::DownTaskState> SliceSchedulingTest::ContinueWithProviderFlag(bool focus) {
    StartParent();
    Finish(0);
    Read(1, kSlice + 1, false);
    Read(4, 4 * kSlice + 1, false);
    for (int i : {1, 4}) {
        rig_.With(*children_[static_cast<std::size_t>(i)], [](DownTask& t) {
            t.Stop(0);
            return 0;
        });
    }
    EXPECT_EQ(States(), (std::vector{kFinished, kStopped, kIdle, kIdle, kStopped}));
    rig_.With(*parent_, [&](DownTask& t) {
        t.SetFocus(focus);
        t.SetProviderFlag(true);
        return 0;
    });
    rig_.Drain();
    return States();
}

// The whole file is wanted: the slices after the continued one start too,
// until three run.
TEST_F(SliceSchedulingTest, ProviderFlagContinuesTheLowestStoppedSlice) {
    EXPECT_EQ(ContinueWithProviderFlag(false), (std::vector{kFinished, kStarting, kStarting, kStarting, kStopped}));
}

TEST_F(SliceSchedulingTest, ProviderFlagWithFocusContinuesTheFirstStoppedFromTheEnd) {
    // Scheduling from -1 visits the last slice first; the finished one is
    // passed over on the way round.
    EXPECT_EQ(ContinueWithProviderFlag(true), (std::vector{kFinished, kStarting, kStarting, kIdle, kStarting}));
}

}  // namespace
