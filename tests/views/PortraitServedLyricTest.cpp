#include "PortraitPageFixture.h"

#include "LyricFixtures.h"
#include "LyricServer.h"

#include "foundation/controls/FNHUD.h"
#include "foundation/controls/PolymCheckBox.h"
#include "lyrics/lookup/LyricManager.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/LyricView.h"
#include "platform/controls/TextField.h"
#include "platform/files/AtomicFile.h"
#include "platform/value/Json.h"
#include "player/playback/PlayingInfo.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// The now-playing page with a lyric that comes as it does in the program:
// a zql record served by a loopback lyric server, found and parsed by the
// lyric manager, kept by the hub as "playLyric". The user's offset then
// lands in the song's record file in the lyric folder.

namespace portrait_served_lyric_test {
namespace {

class PortraitServedLyricTest : public test::PortraitPageTest {
protected:
    void SetUp() override {
        PortraitPageTest::SetUp();
        // The hub follows lyric answers from its first turn of the main queue;
        // in the program it does so long before the page exists, and takes
        // each answer before the page reads it.
        plat::RunLoop::main().runOnce();
        std::filesystem::create_directories(lyricFolder_);
        LyricManager::installServices({lyricFolder_, test::requesterFileDownload(5), 5});
        PlayingInfo::installServices({LyricManager::shared(), nullptr});
    }
    void TearDown() override {
        FNHUD::hide();
        {
            const auto& record = PlayingInfo::shared();
            std::lock_guard lock(*record);
            record->songHash.clear();
            record->songName.clear();
            record->UID4Lyric.clear();
        }
        hub().updateValue(plat::Value::null(), "playLyric", HubValueKind::PlayAttribute, false);
        PlayingInfo::installServices({});
        PortraitPageTest::TearDown();
    }

    /// Serves the fixture script's "Rain" record, with its translation and
    /// pronunciation, and makes its song the current one.
    void serveAndPlayRain() const {
        const auto body = [](const plat::Value& reply) { return plat::Value{{"body", plat::json::serialize(reply)}}; };
        server_.setRoutes(plat::Value{
            {"search", body(plat::Value{{"status", 200},
                                        {"info", "OK"},
                                        {"candidates", plat::Array{plat::Value{
                                                           {"accesskey", "AK"}, {"id", "1"}, {"contenttype", 0}}}}})},
            {"download:AK", body(plat::Value{{"status", 200},
                                             {"info", "OK"},
                                             {"content", LyricFixtures::shared().text("zlib.b64")},
                                             {"charset", "utf8"}})},
        });
        const auto& record = PlayingInfo::shared();
        std::lock_guard lock(*record);
        record->songHash = "OFFHASH";
        record->songName = "Rain";
        record->duration = 215000;
        record->UID4Lyric = "OFFHASH.zql";
    }

    /// The offset the song's record file holds; none before it is written.
    std::optional<std::int64_t> savedOffset() const {
        const auto text = plat::readWholeFile(songRecord_);
        if (!text) return std::nullopt;
        const plat::Value saved = plat::json::parse(*text).value_or(plat::Value());
        if (!saved.isDictionary() || !saved["offset"].isNumber()) return std::nullopt;
        return saved["offset"].toInt();
    }

    static std::string hudText() {
        std::vector<std::shared_ptr<plat::View>> open(FNHUD::shownPanels().begin(), FNHUD::shownPanels().end());
        while (!open.empty()) {
            const auto view = open.back();
            open.pop_back();
            if (const auto label = std::dynamic_pointer_cast<plat::TextField>(view)) return label->stringValue();
            for (const auto& sub : view->subviews()) open.push_back(sub);
        }
        return "";
    }

    test::TempDir lyricHome_;
    const std::filesystem::path lyricFolder_ = lyricHome_ / "Lyric";
    const std::filesystem::path songRecord_ = lyricFolder_ / "OFFHASH.zql";
    test::LyricServer server_;
    test::ScopedLyricAddresses addresses_{server_.url("/search"), server_.url("/download")};
    test::ScopedLyricReachability reachable_{plat::Reachability::kReachableViaLocalNetwork};
};

TEST_F(PortraitServedLyricTest, TheServedLyricShowsWithItsSwitchesAndOffsetsLandInTheSongsRecord) {
    storeBackgroundType(0);
    const auto controller = page();
    const auto lyric = controller->portraitView()->lyricView();
    serveAndPlayRain();
    LyricManager::shared()->getLyricWithKeyword(std::optional<std::string>("Rain"), 215000,
                                                std::optional<std::string>("OFFHASH"), false, nullptr);
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            // Until then the view shows its driver's tip.
            const plat::Value& shown = lyric->lyricTexts()["0"];
            return shown.isArray() && !shown.array().empty() && shown[0][2].toString() == "Rain" &&
                   std::filesystem::exists(songRecord_);
        },
        test::scaled(std::chrono::seconds(20))))
        << "the lyric never reached the page";
    // The record has a translation and a pronunciation: both switches show.
    EXPECT_FALSE(controller->buttonOfTranslate.lock()->isHidden());
    EXPECT_FALSE(controller->buttonOfPronunciation.lock()->isHidden());
    EXPECT_EQ(controller->constraintOfTranslateBtnHorizontalSpace(), 39);

    const auto model = std::dynamic_pointer_cast<LyricModel>(PlayingInfo::shared()->getCurrentLyric());
    ASSERT_TRUE(model);
    const std::tuple<int, std::int64_t, std::string> steps[] = {
        {500, 500, "已提前0.5"}, {1500, 2000, "已提前1.5"}, {-500, 1500, "已延后0.5"}, {0, 0, "已重置"}};
    for (const auto& [delta, offset, message] : steps) {
        SCOPED_TRACE(delta);
        controller->setOffset(delta);
        EXPECT_EQ(hudText(), message);
        EXPECT_EQ(model->offset(), offset);
        const std::int64_t saved = offset;
        EXPECT_TRUE(test::waitUntil([&] { return savedOffset() == saved; }, test::scaled(std::chrono::seconds(5))))
            << "the record holds " << savedOffset().value_or(-1);
    }
}

}  // namespace
}  // namespace portrait_served_lyric_test
