#pragma once

// The now-playing page shown in its window with a lyric playing: ten
// one-second lines of the key type, and a second type where asked.
#include "PortraitPageFixture.h"

#include "lyrics/LyricDictionary.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/LyricView.h"
#include "platform/view/Event.h"
#include "player/playback/PlayingInfo.h"
#include "views/portrait/lyric/TransparentView.h"

#include <string>
#include <vector>

namespace test {

class PortraitOverlayTest : public PortraitPageTest {
protected:
    void SetUp() override {
        PortraitPageTest::SetUp();
        window->setStyleMask(window->styleMask() | plat::kWindowStyleResizable);
    }
    void TearDown() override {
        hub().updateValue(plat::Value::null(), "playLyric", HubValueKind::PlayAttribute, false);
        PortraitPageTest::TearDown();
    }

    /// The page in album mode (or singer photos) with the lyric playing.
    std::shared_ptr<PortraitViewController> playingPage(int background = 1) {
        storeBackgroundType(background);
        const auto controller = shownPage();
        // The lyric's slide into place and the page's idle tasks end first.
        advance(1.0);
        advance(1.0);
        givePlayingLyric(*controller, {0});
        return controller;
    }

    void givePlayingLyric(PortraitViewController& controller, const std::vector<std::int64_t>& types) {
        auto model = std::make_shared<LyricModel>(0, 0);
        model->setLyricDic(std::make_shared<LyricDictionary>());
        const plat::Value object{plat::ObjectRef(model)};
        hub().updateValue(plat::Value{{"type", 4}, {"model", object}}, "playLyric", HubValueKind::PlayAttribute, false);
        setPlayStatus(PlayingInfo::kStatusPlaying);
        plat::Array keys, translation;
        for (int n = 0; n < 10; ++n) {
            const std::string text = "line " + std::to_string(n);
            keys.push_back(
                plat::Value(plat::Array{n * 1000, 1000, text, plat::Array{plat::Value(plat::Array{0, 1000, text})}}));
            translation.push_back(plat::Value(plat::Array{"translated " + std::to_string(n)}));
        }
        plat::Dictionary lines;
        lines.set("0", plat::Value(std::move(keys)));
        if (types.size() > 1) lines.set("1", plat::Value(std::move(translation)));
        const auto lyric = controller.portraitView()->lyricView();
        ASSERT_TRUE(lyric->setLyrics(plat::Value(std::move(lines)), types));
        lyric->setPlayingTick(2500);
        window->displayIfNeeded();
    }

    static std::shared_ptr<TransparentView> overlayOf(PortraitViewController& controller) {
        return controller.portraitView()->imageView.lock();
    }
    /// The middle of the lyric, in the window.
    plat::Point inLyric(PortraitViewController& controller) const {
        const auto lyric = controller.portraitView()->lyricView();
        return lyric->convertPointToView({lyric->bounds().midX(), lyric->bounds().midY()}, nullptr);
    }
    plat::Event mouse(plat::EventType type, const plat::Point& at, int clicks = 1) const {
        plat::Event event;
        event.type = type;
        event.locationInWindow = at;
        event.window = window;
        event.clickCount = clicks;
        return event;
    }
    /// Time passes in the hint's ticks, as the main loop would see it.
    void pass(double seconds) {
        for (double done = 0; done < seconds - 1e-9; done += 0.05) advance(0.05);
    }
};

}  // namespace test
