// The registry of open cache streams with real file streams whose holders
// go away as a task would drop them.
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamRegistry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using engine::StreamRegistry;
using Holder = engine::stream_helper::RefForShared;

// Opens real file streams in a temporary directory and records which of them the registry asks to
// switch.
class StreamRegistryTest : public testing::Test {
protected:
    std::shared_ptr<Holder> OpenHolder(const std::string& name) {
        auto* stream = new engine::NetFileStream((dir_ / name).string(), 0, false);
        auto holder = std::make_shared<Holder>(stream);
        // The holder has its own reference by now, so giving up the one from creation leaves the
        // holder as the stream's only owner.
        stream->Release();
        return holder;
    }
    /// A switch that answers `result` and notes the stream it was given.
    StreamRegistry::SwitchFunction Switch(bool result) {
        return [this, result](Holder& holder) {
            switched_.push_back(holder.GetStream());
            return result;
        };
    }

    test::TempDir dir_;
    StreamRegistry registry_;
    // Plain pointers, used only for comparing addresses; the holders in each test keep the streams
    // alive.
    std::vector<engine::NetStreamObject*> switched_;
};

TEST_F(StreamRegistryTest, MoveRefilesTheLiveHolderUnderTheNewPath) {
    const auto first = OpenHolder("a.tmp");
    const auto second = OpenHolder("a2.tmp");
    const auto target = OpenHolder("b.mp3");
    registry_.Set("a", first);
    registry_.Set("a", second);  // replaces
    registry_.Set("b", target);

    EXPECT_TRUE(registry_.Move("a", "b", Switch(true)));
    // Only the second holder is switched, as it replaced the first under the same path.
    EXPECT_EQ(switched_, std::vector<engine::NetStreamObject*>{second->GetStream()});
    EXPECT_EQ(registry_.Size(), 1u) << "the old path left and the new path's entry was replaced";
    EXPECT_FALSE(registry_.Move("a", "c", Switch(true)));
    EXPECT_TRUE(registry_.Move("b", "c", Switch(true)));
    EXPECT_EQ(switched_.back(), second->GetStream());
}

TEST_F(StreamRegistryTest, FailedSwitchKeepsTheOldPath) {
    const auto holder = OpenHolder("a.tmp");
    registry_.Set("a", holder);
    EXPECT_FALSE(registry_.Move("a", "b", Switch(false)));
    EXPECT_FALSE(registry_.Move("b", "c", Switch(true))) << "nothing moved to the new path";
    EXPECT_TRUE(registry_.Move("a", "b", Switch(true)));
    // The refused move and the final one each called the switch. The move from "b" did not,
    // because no entry was found there.
    EXPECT_EQ(switched_.size(), 2u);
}

TEST_F(StreamRegistryTest, GoneHoldersAreDroppedWithoutASwitch) {
    // Not const like the others, because the test drops it to leave the registry with an expired
    // entry.
    auto gone = OpenHolder("gone.tmp");
    const auto kept = OpenHolder("kept.tmp");
    registry_.Set("gone", gone);
    registry_.Set("kept", kept);
    registry_.Set("empty", nullptr);
    gone.reset();

    EXPECT_FALSE(registry_.Move("missing", "x", Switch(true)));
    EXPECT_FALSE(registry_.Move("empty", "x", Switch(true)));
    // The two left are "gone" and "kept": an expired holder still counts until PurgeExpired runs,
    // while "empty" no longer does after the failed move.
    EXPECT_EQ(registry_.Size(), 2u);
    registry_.PurgeExpired();
    EXPECT_EQ(registry_.Size(), 1u);
    EXPECT_TRUE(switched_.empty());
    EXPECT_TRUE(registry_.Move("kept", "x", Switch(true)));
}

}  // namespace
