// The draw implementation fed through the view interface by a host with a
// real image provider and cache; animations run on the manual clock.

#include "DrawTestHost.h"
#include "lyrics/draw/AnimationModal.h"
#include "lyrics/draw/ClassicDraw.h"
#include "lyrics/draw/DrawImplement.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/runloop/RunLoop.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace draw_implement_test {

using drawtest::DrawTestHost;
using drawtest::Word;
using plat::Rect;

/// What the delegate was asked: the method, the line, the word and the
/// frame it was given.
struct Asked {
    std::string method;
    std::int64_t line;
    // The line methods have no word and record 0 here, which looks the same as a first word, so
    // `method` has to be read along with it.
    std::size_t index;
    Rect rect;
};

/// Records what it is asked and answers what the test tells it.
class RecordingDelegate : public AnimationDelegate {
public:
    // With no answer set nothing is animated, and a test sees only which questions were asked.
    // Tests that want an animation replace this and choose by the method's name.
    std::function<std::optional<AnimationData>(const std::string& method)> answer = [](const std::string&) {
        return std::nullopt;
    };
    // The list grows over all the passes of a test and is not emptied by a pass, so a test that
    // looks at one pass alone has to clear it first.
    std::vector<Asked> asked;

    // Each entry joins method and line in the order asked, as in "playingLine 5", so one
    // comparison checks what was asked, for which line, in what order and how often.
    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const auto& a : asked) names.push_back(a.method + " " + std::to_string(a.line));
        return names;
    }

    std::optional<AnimationData> playingWord(const LineWordInfo& l, std::size_t i, const Rect& r,
                                             const std::shared_ptr<plat::Layer>&) override {
        return note("playingWord", l, i, r);
    }
    std::optional<AnimationData> wordActive(const LineWordInfo& l, std::size_t i, const Rect& r,
                                            const std::shared_ptr<plat::Layer>&) override {
        return note("wordActive", l, i, r);
    }
    std::optional<AnimationData> wordDeActive(const LineWordInfo& l, std::size_t i, const Rect& r,
                                              const std::shared_ptr<plat::Layer>&) override {
        return note("wordDeActive", l, i, r);
    }
    std::optional<AnimationData> playingLine(const LineWordInfo& l, const Rect& r,
                                             const std::shared_ptr<plat::Layer>&) override {
        return note("playingLine", l, 0, r);
    }
    std::optional<AnimationData> lineActive(const LineWordInfo& l, const Rect& r,
                                            const std::shared_ptr<plat::Layer>&) override {
        return note("lineActive", l, 0, r);
    }
    std::optional<AnimationData> lineDeActive(const LineWordInfo& l, const Rect& r,
                                              const std::shared_ptr<plat::Layer>&) override {
        return note("lineDeActive", l, 0, r);
    }

private:
    std::optional<AnimationData> note(const std::string& method, const LineWordInfo& l, std::size_t i, const Rect& r) {
        // The question is recorded before the answer is looked up, so it counts even when the
        // answer is that there is no animation.
        asked.push_back({method, l.line, i, r});
        return answer(method);
    }
};

/// A one-second fade, with `filters` on the layer while it runs.
AnimationData fade(std::vector<plat::Filter> filters = {}) {
    auto animation = std::make_shared<plat::BasicAnimation>("opacity");
    animation->setFromValue(1.0);
    animation->setToValue(0.0);
    animation->setDuration(1);
    AnimationData data{animation, {}};
    // With no filters given the optional stays empty, which says that the animation brings none,
    // as opposed to bringing an empty list.
    if (!filters.empty()) data.nameFilters.filters = std::move(filters);
    return data;
}

// The angle changes but the name is the same for all, so twirl(1) and twirl(2) are unequal filters
// that share one name. The tests of removal by name need exactly that.
plat::Filter twirl(double angle = 0) { return {"CITwirlDistortion", "dance", {{"inputAngle", angle}}}; }

class DrawImplementTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.delegate = delegate;
        // Each draw object is also kept in `made`, which lets tests count the objects created. It
        // holds them alive too, so a test about their lifetime has to empty it first.
        implement->setCreateFunction([this] {
            auto draw = ClassicDraw::create();
            made.push_back(draw);
            return draw;
        });
        for (std::int64_t line = 0; line < 30; ++line) {
            host.addLine(line, {{"line " + std::to_string(line) + " ", 0, 400}, {"sung", 400, 400}}, line * 1000);
        }
    }

    void TearDown() override {
        // Deliver what the layers queued, then let the timer's last tick stop it.
        plat::RunLoop::main().runOnce();
        // The implementation goes only after the queued reports have reached it, and the next turn
        // handles whatever its own end has queued. Reports left in the main loop would otherwise
        // arrive during the next test.
        implement.reset();
        plat::RunLoop::main().runOnce();
        made.clear();
        mainLayer.reset();
        // With the layers gone, this tick finds nothing left to animate and the shared timer can
        // stop before the clock of this test is taken away.
        plat::AnimationTimer::shared().tick();
        plat::RunLoop::main().runOnce();
    }

    /// Runs a pass over the records pushed since `begin`.
    void pass(bool change = false) {
        implement->drawToLayer(mainLayer, host, records.getUsefulInfos(), change);
        // The records are dropped after each pass, so a test pushes again every line it still
        // wants shown. Calling pass() with nothing pushed therefore means an empty screen.
        records.clearUsefulInfos();
    }
    DrawInfo& line(std::int64_t n, double percent = 0, PlayType type = PlayType::NotReached) {
        return host.pushLine(records, n, 0, {0, 40.0 * double(n), 300, 30}, percent, type);
    }
    /// Moves the clock and lets the main loop end animations and deliver
    /// their stop reports.
    void advance(double seconds) {
        clock.advance(seconds);
        // One turn is not enough: the first ends the animations that have run out, and their stop
        // reports are delivered in the second.
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }

    // Only the direct children of the main layer are counted, one for each draw object; the image
    // layers inside them do not enter the count.
    std::size_t hiddenCount() const {
        return std::count_if(mainLayer->sublayers().begin(), mainLayer->sublayers().end(),
                             [](const auto& l) { return l->isHidden(); });
    }
    // A word of -1 stands for the whole line. The result is null when nothing is bound to the key,
    // including after the line has been recycled.
    std::shared_ptr<plat::Layer> layerOf(std::int64_t n, std::uint64_t lyricIndex = 0, std::int64_t word = -1) {
        const auto draw = implement->boundDraw({n, lyricIndex, word});
        return draw ? draw->attachLayer() : nullptr;
    }

    // Members are made in this order and destroyed in reverse, so the manual clock is in place
    // before anything that might read the time and outlasts all of it.
    test::ManualClockScope clock;
    DrawTestHost host;
    DrawInfoProvider records;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<DrawImplement> implement = std::make_shared<DrawImplement>();
    std::shared_ptr<plat::Layer> mainLayer = std::make_shared<plat::Layer>();
    std::vector<std::shared_ptr<VirtualDraw>> made;
};

TEST_F(DrawImplementTest, FreeListGrowsTwentyAtATimeWithHiddenLayers) {
    line(0);
    pass();
    // A single record already makes twenty draw objects. One is bound and shown, and the other
    // nineteen wait with their layers in the tree but hidden.
    EXPECT_EQ(made.size(), 20u);
    EXPECT_EQ(mainLayer->sublayers().size(), 20u);
    EXPECT_EQ(hiddenCount(), 19u);
    ASSERT_TRUE(layerOf(0));
    EXPECT_FALSE(layerOf(0)->isHidden());
    EXPECT_EQ(layerOf(0)->frame(), Rect(0, 0, 300, 30));

    for (int n = 0; n < 20; ++n) line(n);
    pass();
    EXPECT_EQ(made.size(), 20u) << "twenty records fit the first twenty draw objects";
    line(20);
    for (int n = 0; n < 20; ++n) line(n);
    pass();
    EXPECT_EQ(made.size(), 40u) << "the 21st record grows the free list by twenty";
    EXPECT_EQ(mainLayer->sublayers().size(), 40u);
    EXPECT_EQ(hiddenCount(), 19u);
    EXPECT_EQ(implement->freeCount(), 19u);
}

TEST_F(DrawImplementTest, RepeatedPassKeepsEveryDrawObjectAndSetsNoLayerProperty) {
    for (int n = 0; n < 5; ++n) line(n, 0.4, PlayType::Playing);
    pass();
    std::vector<std::shared_ptr<VirtualDraw>> bound;
    for (int n = 0; n < 5; ++n) bound.push_back(implement->boundDraw({n, 0, -1}));
    const auto changes = [&] {
        std::vector<std::uint64_t> counts;
        // Every layer below the main one is visited in a fixed order, so the lists differ if any
        // layer had a property set, and also if a layer was added or taken away.
        std::function<void(const plat::Layer&)> walk = [&](const plat::Layer& layer) {
            counts.push_back(layer.changeCount());
            for (const auto& sub : layer.sublayers()) walk(*sub);
        };
        walk(*mainLayer);
        return counts;
    };
    const auto before = changes();

    for (int n = 0; n < 5; ++n) line(n, 0.4, PlayType::Playing);
    pass();
    EXPECT_EQ(made.size(), 20u);
    // The counts alone would not show two draw objects that had swapped lines, so each line is
    // also checked to have kept its own.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(implement->boundDraw({n, 0, -1}), bound[std::size_t(n)]) << "line " << n;
    EXPECT_EQ(changes(), before) << "a pass that changes nothing set a layer property";
}

TEST_F(DrawImplementTest, PassWithoutRecordsHidesClearsAndFreesEveryDrawObject) {
    for (int n = 0; n < 3; ++n) line(n, 0.5, PlayType::Playing);
    pass();
    ASSERT_EQ(implement->freeCount(), 17u);
    const auto shown = layerOf(1);
    const auto classic = std::dynamic_pointer_cast<ClassicDraw>(implement->boundDraw({1, 0, -1}));

    pass();
    EXPECT_EQ(implement->freeCount(), 20u);
    EXPECT_EQ(hiddenCount(), 20u);
    EXPECT_FALSE(implement->boundDraw({1, 0, -1}));
    EXPECT_TRUE(shown->isHidden());
    // Hiding is not all: the frames of both image layers are emptied too, so a draw object taken
    // for another line brings no old area along.
    EXPECT_EQ(classic->drawLayer()->frame(), Rect());
    EXPECT_EQ(classic->notDrawLayer()->frame(), Rect());
}

TEST_F(DrawImplementTest, PlayedImageIsRenderedOnlyForAPlayedFraction) {
    const DrawInfo& unplayed = line(0, 0, PlayType::NotReached);
    // The text is copied because the pass clears the records, and the reference must not be used
    // after that.
    const std::string text = unplayed.lineText;
    pass();
    const auto classic = std::dynamic_pointer_cast<ClassicDraw>(implement->boundDraw({0, 0, -1}));
    ASSERT_TRUE(classic);
    // The cache is asked by lyric index, text and style, and "nodraw" and "draw" are separate
    // entries. That is how the test can tell that one picture exists and the other was never made.
    const auto normal = host.cache.getImagelyric(0, text, "nodraw");
    ASSERT_TRUE(normal);
    EXPECT_EQ(classic->notDrawLayer()->contents(), normal);
    EXPECT_FALSE(host.cache.getImagelyric(0, text, "draw")) << "a played image was rendered for percent 0";
    EXPECT_FALSE(classic->drawLayer()->contents());

    line(0, 0.5, PlayType::Playing);
    pass();
    const auto played = host.cache.getImagelyric(0, text, "draw");
    ASSERT_TRUE(played);
    EXPECT_EQ(classic->drawLayer()->contents(), played);
    EXPECT_EQ(classic->notDrawLayer()->contents(), normal) << "the cached normal image was rendered again";
    // The line image is rendered at the screen's scale, so the contents
    // scale maps it onto the record's 30 points.
    EXPECT_DOUBLE_EQ(classic->notDrawLayer()->contentsScale(), normal->size().height / 30);
}

TEST_F(DrawImplementTest, LinesOfTheSameTextAndLyricIndexShareOneImage) {
    host.addLine(40, {{"the same words", 0, 100}});
    host.addLine(41, {{"the same words", 0, 100}});
    host.pushLine(records, 40, 0, {0, 0, 300, 30}, 0, PlayType::NotReached);
    host.pushLine(records, 41, 0, {0, 40, 300, 30}, 0, PlayType::NotReached);
    pass();
    const auto a = std::dynamic_pointer_cast<ClassicDraw>(implement->boundDraw({40, 0, -1}));
    const auto b = std::dynamic_pointer_cast<ClassicDraw>(implement->boundDraw({41, 0, -1}));
    ASSERT_TRUE(a && b);
    // The two lines have a draw object each, since they are shown in two places at once, but both
    // point to the same picture in the cache.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->notDrawLayer()->contents(), b->notDrawLayer()->contents());
}

TEST_F(DrawImplementTest, RecordsBindByLineLyricIndexAndWordEvenWhereTagsCollide) {
    // Word 100 of text 0 and word 0 of text 1 share a tag.
    std::vector<Word> many;
    for (int w = 0; w < 101; ++w) many.push_back({"w", std::uint64_t(w) * 10, 10});
    host.addLine(50, many);
    host.addLine(50, {{"second text", 0, 100}});
    host.pushWord(records, 50, 0, 100, {0, 0, 20, 30}, 0, PlayType::NotReached);
    host.pushWord(records, 50, 1, 0, {0, 40, 20, 30}, 0, PlayType::NotReached);
    pass();
    const auto first = implement->boundDraw({50, 0, 100});
    const auto second = implement->boundDraw({50, 1, 0});
    ASSERT_TRUE(first && second);
    // If the tag alone decided the binding, the second record would take over the first one's draw
    // object and one of the two words would vanish. With both bound, 20 less 2 leaves 18 hidden.
    EXPECT_NE(first, second);
    EXPECT_EQ(hiddenCount(), 18u);
}

TEST_F(DrawImplementTest, TwoRecordsOfOneKeyShareTheirDrawObjectAndLoseNone) {
    line(3);
    line(3, 0.5, PlayType::NotReached);
    pass();
    // Both records have the same line, lyric index and word, so one draw object serves them and 19
    // stay free, not 18.
    EXPECT_EQ(implement->freeCount(), 19u);
    EXPECT_EQ(hiddenCount(), 19u);
    // The empty pass gives the shared object back. Twenty free ones show that it was returned
    // exactly once: a lost one would leave 19, and one freed twice would make 21.
    pass();
    EXPECT_EQ(implement->freeCount(), 20u) << "a draw object was lost";
}

TEST_F(DrawImplementTest, PlayingLineIsActivatedThenPlayedOnceItsBeginIsReached) {
    delegate->answer = [](const std::string& method) -> std::optional<AnimationData> {
        if (method == "lineActive") return fade({twirl()});
        return std::nullopt;
    };
    host.tick = 4999;
    line(5, 0.1, PlayType::Playing);
    pass();
    EXPECT_EQ(delegate->methods(), std::vector<std::string>{"lineActive 5"});
    EXPECT_EQ(delegate->asked.at(0).rect, Rect(0, 200, 300, 30)) << "the delegate gets the attach layer's frame";

    const auto layer = layerOf(5);
    const auto animation = layer->animationForKey("PlayWord");
    ASSERT_TRUE(animation) << "line activation runs under \"PlayWord\"";
    // The animation stays on its layer with its final values after it has run out. Without this
    // the layer would jump back to its old look as soon as the time was up.
    EXPECT_FALSE(animation->isRemovedOnCompletion());
    EXPECT_EQ(animation->fillMode(), plat::FillMode::Forwards);
    EXPECT_EQ(animation->delegate(), implement);
    // The modal travels with the animation and names the tag, the key and the draw object, which
    // is what the stop report has to go by when it arrives.
    const auto modal = animation->value("modal").objectAs<AnimationModal>();
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->tag, (DrawKey{5, 0, -1}.tag()));
    EXPECT_EQ(modal->name, "PlayWord");
    EXPECT_EQ(modal->draw, implement->boundDraw({5, 0, -1}));
    EXPECT_EQ(layer->filters(), std::vector{twirl()});
    EXPECT_EQ(implement->animationNames(modal->tag), std::vector<std::string>{"PlayWord"});

    // Running already: the delegate is not asked for it again.
    delegate->asked.clear();
    // The begin itself counts as reached, so playing starts at exactly 5000. Activation is not
    // asked for again, as its animation is still listed.
    host.tick = 5000;
    line(5, 0.2, PlayType::Playing);
    pass();
    EXPECT_EQ(delegate->methods(), std::vector<std::string>{"playingLine 5"});
    // No animation in the answer: nothing runs, and it is asked again.
    line(5, 0.3, PlayType::Playing);
    pass();
    EXPECT_EQ(delegate->methods(), (std::vector<std::string>{"playingLine 5", "playingLine 5"}));
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"PlayWord"});
}

TEST_F(DrawImplementTest, DataWithoutAnAnimationStartsNothing) {
    delegate->answer = [](const std::string&) -> std::optional<AnimationData> {
        AnimationData data;
        // The answer has filters but no animation. They must not be set, because filters are taken
        // away when an animation ends, and here none would ever end.
        data.nameFilters.filters = std::vector{twirl()};
        return data;
    };
    line(2, 0.5, PlayType::Playing);
    pass();
    EXPECT_TRUE(layerOf(2)->animationKeys().empty());
    EXPECT_TRUE(layerOf(2)->filters().empty());
    EXPECT_TRUE(implement->animationNames(DrawKey{2, 0, -1}.tag()).empty());
}

TEST_F(DrawImplementTest, PlayingWordIsActivatedThenPlayedFromItsOwnBegin) {
    // Line 7 begins at 7000; its second word 400 ms later.
    host.tick = 7399;
    host.pushWord(records, 7, 0, 1, {100, 0, 40, 30}, 0, PlayType::Playing);
    pass();
    ASSERT_EQ(delegate->methods(), std::vector<std::string>{"wordActive 7"});
    // The index is the word's place in its line, 1 for the second, even though it is the only word
    // recorded in this pass.
    EXPECT_EQ(delegate->asked[0].index, 1u);
    host.tick = 7400;
    host.pushWord(records, 7, 0, 1, {100, 0, 40, 30}, 0.1, PlayType::Playing);
    pass();
    // Activation is asked for a second time because the first answer held no animation and so
    // nothing is running. From 7400 on, the begin of the word and not of the line, playing is
    // asked for in the same pass.
    EXPECT_EQ(delegate->methods(), (std::vector<std::string>{"wordActive 7", "wordActive 7", "playingWord 7"}));
}

TEST_F(DrawImplementTest, RecordOfAnUnmeasuredLyricIndexIsDrawnAndAsksNothing) {
    // The index is changed after the push, so the record points to a text the host knows no words
    // for. It can still be drawn, but there is nothing to hand to the delegate.
    host.pushLine(records, 8, 0, {0, 0, 300, 30}, 0.5, PlayType::Playing).lyricIndex = 3;
    pass();
    ASSERT_TRUE(layerOf(8, 3));
    EXPECT_FALSE(layerOf(8, 3)->isHidden());
    EXPECT_TRUE(delegate->asked.empty());
}

TEST_F(DrawImplementTest, NoDeactivationWithoutAPlayingLineAfterTheFirst) {
    delegate->answer = [](const std::string&) { return std::optional(fade()); };
    // Every question would get an animation here, so a deactivation could not go unnoticed for
    // want of an answer.
    line(0, 1, PlayType::Played);
    line(1, 0.2, PlayType::NotReached);
    pass();
    line(1, 0.2, PlayType::NotReached);
    pass();
    line(0, 0.5, PlayType::Playing);
    pass();
    for (const auto& a : delegate->asked) EXPECT_EQ(a.method.find("DeActive"), std::string::npos) << a.method;
}

TEST_F(DrawImplementTest, DeactivatedLineStaysShownUntilItsAnimationEnds) {
    delegate->answer = [](const std::string& method) -> std::optional<AnimationData> {
        if (method == "lineDeActive") return fade();
        return std::nullopt;
    };
    line(3, 1, PlayType::Played);
    line(4, 0, PlayType::NotReached);
    pass();
    const auto leaving = implement->boundDraw({3, 0, -1});
    const auto layer = leaving->attachLayer();
    const std::int64_t tag = DrawKey{3, 0, -1}.tag();

    host.tick = 4000;
    line(4, 0, PlayType::Playing);
    pass();
    EXPECT_EQ(delegate->methods(), (std::vector<std::string>{"lineActive 4", "playingLine 4", "lineDeActive 3"}));
    EXPECT_FALSE(layer->isHidden()) << "the leaving line vanished before its animation";
    EXPECT_EQ(implement->freeCount(), 18u) << "the leaving draw object went back free too early";
    EXPECT_EQ(implement->animationNames(tag), std::vector<std::string>{"LineDeActive"});

    advance(0.5);
    EXPECT_FALSE(layer->isHidden());
    // Together with the 0.5 before, this passes the one second of the fade. Its stop report hides
    // the layer and frees the draw object, which brings the count to 19.
    advance(0.6);
    EXPECT_TRUE(layer->isHidden());
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(implement->freeCount(), 19u);
    EXPECT_TRUE(implement->animationNames(tag).empty());
}

TEST_F(DrawImplementTest, LineNotDeactivatedIsRecycledInTheSamePass) {
    line(3, 1, PlayType::Played);
    pass();
    const auto layer = layerOf(3);
    host.tick = 4000;
    line(4, 0, PlayType::Playing);
    pass();
    EXPECT_EQ(delegate->methods(), (std::vector<std::string>{"lineActive 4", "playingLine 4", "lineDeActive 3"}));
    EXPECT_TRUE(layer->isHidden());
    EXPECT_EQ(implement->freeCount(), 19u);
}

TEST_F(DrawImplementTest, WordsOfTheLineBeforeAreDeactivatedWhereTheyWereShown) {
    delegate->answer = [](const std::string& method) -> std::optional<AnimationData> {
        if (method == "wordDeActive") return fade();
        return std::nullopt;
    };
    // Only word 1 of line 3 was shown.
    host.pushWord(records, 3, 0, 1, {40, 0, 40, 30}, 1, PlayType::Played);
    pass();
    const auto word = layerOf(3, 0, 1);
    host.tick = 4000;
    host.pushWord(records, 4, 0, 0, {0, 0, 40, 30}, 0, PlayType::Playing);
    pass();
    ASSERT_EQ(delegate->asked.back().method, "wordDeActive");
    EXPECT_EQ(delegate->asked.back().index, 1u);
    EXPECT_EQ(delegate->asked.back().rect, Rect(40, 0, 40, 30));
    EXPECT_EQ(std::count_if(delegate->asked.begin(), delegate->asked.end(),
                            [](const Asked& a) { return a.method == "wordDeActive"; }),
              1)
        << "a word without a draw object was asked for";
    EXPECT_FALSE(word->isHidden());
    advance(1.1);
    EXPECT_TRUE(word->isHidden());
}

TEST_F(DrawImplementTest, EndedAnimationTakesEveryFilterOfItsNamesAway) {
    struct Case {
        const char* what;
        std::vector<plat::Filter> before;
        std::vector<plat::Filter> after;
    };
    const plat::Filter keep{"CIColorControls", "keep", {}};
    const Case cases[] = {
        {"named like one already there", {twirl(1), keep, twirl(2)}, {keep}},
        {"the only filter", {twirl(1)}, {}},
    };
    delegate->answer = [](const std::string& method) -> std::optional<AnimationData> {
        if (method == "playingLine") return fade({twirl()});
        return std::nullopt;
    };
    std::int64_t n = 10;
    // Each case plays a line of its own, 10 and then 11, so it begins without filters or
    // animations from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.tick = n * 1000;
        line(n, 0.1, PlayType::Playing);
        pass();
        const auto layer = layerOf(n);
        ASSERT_EQ(layer->filters(), std::vector{twirl()});
        // The filters are replaced while the animation is running, so that what its end finds on
        // the layer is not what its start put there.
        layer->setFilters(c.before);
        advance(1.1);
        EXPECT_EQ(layer->filters(), c.after);
        EXPECT_TRUE(implement->animationNames(DrawKey{n, 0, -1}.tag()).empty());
        EXPECT_FALSE(layer->isHidden()) << "only a deactivation hides its layer";
        ++n;
    }
}

TEST_F(DrawImplementTest, LateStopReportLeavesARecycledDrawObjectsNewLineAlone) {
    // The lyric changes while a line's animation runs: `clear` frees its draw
    // object and the same turn's pass binds it to the new lyric's line, to
    // another line and to the same one. The old animation's stop report
    // comes a turn later.
    delegate->answer = [](const std::string& method) -> std::optional<AnimationData> {
        if (method == "playingLine") return fade({twirl()});
        return std::nullopt;
    };
    for (const std::int64_t next : {0, 3}) {
        SCOPED_TRACE(testing::Message() << "line 3, then line " << next);
        host.tick = 3000;
        line(3, 0.1, PlayType::Playing);
        pass();
        const auto old = implement->boundDraw({3, 0, -1});

        // The running animation is cut off here, but its stop report is only queued and arrives
        // after the next pass has used the draw object again.
        implement->clear();
        host.tick = next * 1000;
        line(next, 0.1, PlayType::Playing);
        pass();
        ASSERT_EQ(implement->boundDraw({next, 0, -1}), old) << "the freed draw object was not taken again";
        const auto layer = old->attachLayer();
        const std::int64_t tag = DrawKey{next, 0, -1}.tag();
        ASSERT_EQ(implement->animationNames(tag), std::vector<std::string>{"PlayLine"});

        // The clock has not moved, so the new animation is still running, and the only report this
        // turn can deliver is the old one.
        plat::RunLoop::main().runOnce();
        EXPECT_EQ(layer->filters(), std::vector{twirl()}) << "the late report took the new line's filter";
        EXPECT_EQ(implement->animationNames(tag), std::vector<std::string>{"PlayLine"})
            << "the late report unlisted the new line's animation";
        EXPECT_TRUE(layer->animationForKey("PlayLine"));

        // The new line's own report still does its work.
        advance(1.1);
        // Ignoring the late report must not make the implementation deaf: when the new animation
        // runs out, its filter and its name do go.
        EXPECT_TRUE(layer->filters().empty());
        EXPECT_TRUE(implement->animationNames(tag).empty());
        // The empty pass and the clear free the draw object, and the extra turn uses up any report
        // still queued, so the second round does not inherit it.
        pass();
        implement->clear();
        plat::RunLoop::main().runOnce();
    }
}

TEST_F(DrawImplementTest, ClearFreesBoundDrawObjectsAndForgetsAnimations) {
    delegate->answer = [](const std::string& method) -> std::optional<AnimationData> {
        if (method == "playingLine") return fade();
        return std::nullopt;
    };
    host.tick = 1000;
    line(1, 0.5, PlayType::Playing);
    line(2);
    pass();
    const auto layer = layerOf(1);
    implement->clear();
    EXPECT_EQ(implement->freeCount(), 20u);
    EXPECT_TRUE(implement->animationNames(DrawKey{1, 0, -1}.tag()).empty());
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_FALSE(implement->boundDraw({1, 0, -1}));
}

TEST_F(DrawImplementTest, EmptyRectShowsNothingAndDelegateGoneAsksNothing) {
    delegate.reset();
    host.tick = 1000;
    // The record asks for an empty area at half played. The draw object is bound all the same, and
    // all three of its layers have to stay empty.
    host.pushLine(records, 1, 0, {}, 0.5, PlayType::Playing);
    pass();
    const auto classic = std::dynamic_pointer_cast<ClassicDraw>(implement->boundDraw({1, 0, -1}));
    ASSERT_TRUE(classic);
    EXPECT_TRUE(classic->attachLayer()->frame().isEmpty());
    EXPECT_TRUE(classic->drawLayer()->frame().isEmpty());
    EXPECT_TRUE(classic->notDrawLayer()->frame().isEmpty());
}

TEST_F(DrawImplementTest, GoneImplementationLetsGoOfEveryDrawObject) {
    // A finished line animation stays on its layer, and a deactivated line
    // is held by its animation alone: both hold their draw objects.
    delegate->answer = [](const std::string& method) -> std::optional<AnimationData> {
        if (method == "playingLine" || method == "lineDeActive") return fade({twirl()});
        return std::nullopt;
    };
    host.tick = 3000;
    line(3, 0.5, PlayType::Playing);
    pass();
    advance(1.1);
    host.tick = 4000;
    line(4, 0.5, PlayType::Playing);
    pass();
    ASSERT_EQ(implement->animationNames(DrawKey{3, 0, -1}.tag()), std::vector<std::string>{"LineDeActive"});

    std::vector<std::weak_ptr<VirtualDraw>> weak(made.begin(), made.end());
    // The fixture's own references go first, or no draw object could expire. What remains are the
    // implementation and the animations, whose modals lead back to the draw objects that carry
    // them.
    made.clear();
    implement.reset();
    plat::RunLoop::main().runOnce();
    EXPECT_TRUE(std::all_of(weak.begin(), weak.end(), [](const auto& w) { return w.expired(); }))
        << "a draw object outlived its implementation";
    // The main layer belongs to the caller and lives on, so the implementation has to take its
    // layers out of it when it goes.
    EXPECT_TRUE(mainLayer->sublayers().empty());
}

TEST_F(DrawImplementTest, CreateFunctionPicksTheKindOfDrawObject) {
    auto fresh = std::make_shared<DrawImplement>();
    line(0);
    // pass() would use the fixture's implementation, which has a create function, so this one is
    // called directly to see what it makes without one.
    fresh->drawToLayer(mainLayer, host, records.getUsefulInfos(), false);
    EXPECT_TRUE(std::dynamic_pointer_cast<ClassicDraw>(fresh->boundDraw({0, 0, -1}))) << "the default";
    fresh->clear();
}

}  // namespace draw_implement_test
