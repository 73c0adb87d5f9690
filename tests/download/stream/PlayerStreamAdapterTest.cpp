/*
 * Drives a cache stream through the player's stream interface and checks that the adapter
 * translates calls, error codes, notices and reference counts. Data is written to the
 * NetFileStream directly and read back through the player's pointer, so both sides look at the
 * same stream. Each adapter is let go by Release, not by delete.
 */
#include "download/stream/PlayerStreamAdapter.h"

#include "engine/download/StreamFiles.h"
#include "engine/download/stream/NetFileStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using engine::NetFileStream;
using plimo::download::PlayerStreamAdapter;

class RecordingObserver final : public PlimoPlayer::NetStreamObserver {
public:
    void onData(PlimoPlayer::NetStreamObject* stream, std::int64_t offset, std::int64_t size) override {
        notices.push_back({offset, size});
        source = stream;
    }
    std::vector<engine::ByteRange> notices;
    PlimoPlayer::NetStreamObject* source = nullptr;
};

class PlayerStreamAdapterTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // Adopt takes over the reference that new created, so the fixture holds exactly one; the
    // counts below build on that.
    engine::StreamAutoPtr<NetFileStream> file_ =
        engine::StreamAutoPtr<NetFileStream>::Adopt(new NetFileStream((dir_ / "song.mp3").string(), 5000, false));
};

TEST_F(PlayerStreamAdapterTest, MapsThePlayersNamesOntoTheCacheStream) {
    PlimoPlayer::NetStreamObject* player = PlayerStreamAdapter::Create(file_.get());
    const test::Bytes bytes = test::Pattern(0, 3000);
    std::int32_t error = 0;
    file_->Write(error, 0, bytes.data(), 3000);
    std::vector<std::pair<std::int64_t, std::int32_t>> requests;
    file_->SetReaderPositionCallback(
        [&](std::int64_t offset, std::int32_t length) { requests.emplace_back(offset, length); });

    EXPECT_EQ(player->GetSize(), 5000);
    // 3000 bytes are written from the front, so 2000 are left from offset 1000. The read of 4000
    // below likewise stops at 3000.
    EXPECT_EQ(player->GetValidLength(1000), 2000);
    EXPECT_EQ(player->GetStatus(), 0);
    EXPECT_TRUE(player->IsOnline());
    test::Bytes buffer(4000);
    EXPECT_EQ(player->Read(buffer.data(), 4000, 0), 3000);
    player->Request(3000, -1);
    EXPECT_EQ(requests, (decltype(requests){{3000, -1}}));

    // Close reasons lose 100 on their way to the player, so 107 becomes 7, while 0 stays 0.
    const std::pair<std::int32_t, int> errors[] = {{0, 0}, {107, 7}, {105, 5}, {104, 4}, {119, 19}, {124, 24}};
    for (const auto& [reason, code] : errors) {
        // Reopening clears the reason of the round before.
        file_->Reopen();
        if (reason != 0) file_->Close(reason);
        EXPECT_EQ(player->GetErrorCode(), code) << reason;
    }
    EXPECT_EQ(player->GetStatus(), -3) << "status is the stream's state";
    EXPECT_EQ(player->Release(), 0u);
}

TEST_F(PlayerStreamAdapterTest, PassesNoticesOnAndHoldsItsStream) {
    EXPECT_EQ(PlayerStreamAdapter::Create(nullptr), nullptr);
    PlimoPlayer::NetStreamObject* player = PlayerStreamAdapter::Create(file_.get());
    RecordingObserver observer;
    player->AddObserver(&observer);
    // Adding the same observer again must not double its notices, and a null one is ignored.
    player->AddObserver(&observer);
    player->AddObserver(nullptr);
    // NotifyDataChanged gives up one reference, so one is taken for it first; the count of 3 below
    // depends on this.
    file_->AddRef();
    file_->NotifyDataChanged();
    EXPECT_EQ(observer.notices, (std::vector<engine::ByteRange>{{0, 0}}));
    EXPECT_EQ(observer.source, player) << "the player sees its own stream";

    player->RemoveObserver(&observer);
    file_->AddRef();
    file_->NotifyDataChanged();
    EXPECT_EQ(observer.notices.size(), 1u);

    // One for the fixture, one for the adapter and the one just taken.
    EXPECT_EQ(file_->AddRef(), 3u) << "the adapter holds one reference";
    file_->Release();
    EXPECT_EQ(player->AddRef(), 2u);
    EXPECT_EQ(player->Release(), 1u);
    EXPECT_EQ(player->Release(), 0u);
    EXPECT_EQ(file_->AddRef(), 2u) << "the last release of the adapter let the stream go";
    file_->Release();
}

}  // namespace
