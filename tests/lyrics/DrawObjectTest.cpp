// Draw records and the draw objects that show them, headless: the layers'
// state and, rendered through Cairo, their pixels.

#include "lyrics/draw/ClassicDraw.h"
#include "lyrics/draw/DrawInfoProvider.h"
#include "lyrics/draw/SimpleTextDraw.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Animation.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/layer/TextLayer.h"
#include "platform/view/Screen.h"
#include "support/ManualClockScope.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

namespace draw_object_test {

using plat::Rect;

/// An image of one colour, `width` × `height` pixels at one pixel a point,
/// as the image provider answers line images.
std::shared_ptr<plat::Image> solid(int width, int height, const plat::Color& color) {
    // With a scale of 1.0 the size in points is also the size in pixels, so solid(200, 40, ...)
    // has a surface of 200 × 40 pixels.
    auto image = std::make_shared<plat::Image>(plat::Size{double(width), double(height)}, 1.0);
    // The context is only borrowed for painting. Destroying it drops the context's own reference
    // to the surface, which stays with the image that is returned.
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
    return image;
}

// Builds a record for a whole line: wordNumber is -1 and contentRect covers the full image in unit
// coordinates. The default rect starts away from the origin, so a frame that ignored the record's
// position would show up in the checks.
DrawInfo lineRecord(double percent, PlayType playType, const Rect& rect = {10, 5, 100, 20}) {
    DrawInfo info;
    info.line = 0;
    info.wordNumber = -1;
    info.text = "line";
    info.lineText = "line";
    info.rect = rect;
    info.contentRect = {0, 0, 1, 1};
    info.percent = percent;
    info.playType = playType;
    return info;
}

// Keeps one reference, `first`, across growth, clearing and reuse, since callers hold records by
// reference while asking the pool for more.
TEST(DrawInfoProviderTest, PoolRecordsAreReusedClearedAndStayPut) {
    DrawInfoProvider provider;
    EXPECT_EQ(DrawInfo().line, -1);
    DrawInfo& first = provider.getFreeInfo();
    first.line = 4;
    first.lyricIndex = 2;
    // The text is meant to outgrow a string's built-in short storage, so that its capacity tells
    // whether clearing kept the allocated buffer.
    first.text = "a rather long word that needs its own buffer";
    first.rect = {1, 2, 3, 4};
    first.contentRect = {0, 0, 1, 1};
    first.percent = 0.5;
    first.playType = PlayType::Playing;
    first.lineText = "kept";
    provider.push(first);
    // Taken but not pushed: not drawn.
    provider.getFreeInfo();
    // Together with the two taken above this makes 42 records, enough to make the pool grow while
    // `first` is still referred to.
    for (int i = 0; i < 40; ++i) provider.getFreeInfo();
    // The useful list holds pointers to records, so comparing the address of a member shows that
    // it still points at the very record that was pushed.
    EXPECT_EQ(&provider.getUsefulInfos().at(0)->text, &first.text) << "a record moved while the pool grew";
    EXPECT_EQ(provider.getUsefulInfos().size(), 1u);
    // Size and capacity are read before clearing; the checks below compare against them to prove
    // that neither records nor string buffers are given up.
    const std::size_t grown = provider.poolSize();
    const auto capacity = first.text.capacity();

    provider.clearUsefulInfos();
    EXPECT_TRUE(provider.getUsefulInfos().empty());
    EXPECT_EQ(provider.poolSize(), grown) << "the pool only grows";
    DrawInfo& again = provider.getFreeInfo();
    EXPECT_EQ(&again, &first) << "a new pass hands the pool out from the start";
    EXPECT_EQ(again.line, -1);
    EXPECT_EQ(again.lyricIndex, 0u);
    EXPECT_TRUE(again.text.empty());
    EXPECT_EQ(again.text.capacity(), capacity) << "the string gave back its buffer";
    EXPECT_EQ(again.rect, Rect());
    EXPECT_EQ(again.contentRect, Rect());
    // The layouts overwrite these, so clearing leaves them.
    EXPECT_EQ(again.percent, 0.5);
    EXPECT_EQ(again.playType, PlayType::Playing);
    EXPECT_EQ(again.lineText, "kept");
}

TEST(DrawKeyTest, TagsOfWholeLinesFollowTheirKeysAndCollideOnlyPastTheirRange) {
    // A tag is line × 1000 + text × 100 + word + 1100. Here the word is -1, which gives 3000 + 100
    // + 1099 = 4199.
    EXPECT_EQ((DrawKey{3, 1, -1}.tag()), 3000 + 100 + 1099);
    EXPECT_EQ((DrawKey{3, 0, 2}.tag()), 3000 + 2 + 1100);
    // The hundredth word of text 0 and the first word of text 1.
    const DrawKey a{0, 0, 100};
    const DrawKey b{0, 1, 0};
    // Both tags come to 1200: 0 + 100 + 1100 and 100 + 0 + 1100. Equality compares the keys
    // themselves, so a tag alone can't identify a record once word numbers reach 100.
    EXPECT_EQ(a.tag(), b.tag());
    EXPECT_NE(a, b);
}

class ClassicDrawTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so each one starts with a draw object that has
    // shown nothing yet.
    std::shared_ptr<ClassicDraw> draw = ClassicDraw::create();
    // 200 × 40 pixels for a 100 × 20 record: contents scale 2.
    std::shared_ptr<plat::Image> normal = solid(200, 40, plat::Color::white());
    // Same size as the normal image but red, so a rendered pixel tells which of the two layers it
    // came from.
    std::shared_ptr<plat::Image> played = solid(200, 40, {1, 0, 0, 1});
    LyricAttributes none;

    void show(const DrawInfo& info) { draw->drawInfo(info, normal, played, none, none, false); }

    /// The pixel of the attach layer rendered at one pixel a point, from
    /// its top left.
    unsigned pixel(int x, int y) {
        // The attach layer is moved to the origin for the rendering and then put back, so reading
        // a pixel between frame checks doesn't disturb them.
        const auto parent = draw->attachLayer();
        const Rect frame = parent->frame();
        parent->setFrame({0, 0, frame.width(), frame.height()});
        const plat::Image image = plat::renderLayer(*parent, 1);
        parent->setFrame(frame);
        return image.pixel(x, y);
    }
};

TEST_F(ClassicDrawTest, LayersAreNamedStackedAndNeverAnimateImplicitly) {
    const auto parent = draw->attachLayer();
    EXPECT_TRUE(draw->useImage());
    EXPECT_EQ(parent->name(), "parent");
    // This one is an ASSERT because the lines below index into the list and would read past its
    // end if a layer were absent.
    ASSERT_EQ(parent->sublayers().size(), 2u);
    EXPECT_EQ(parent->sublayers()[0], draw->notDrawLayer());
    EXPECT_EQ(parent->sublayers()[1], draw->drawLayer());
    EXPECT_EQ(draw->notDrawLayer()->name(), "nodraw");
    // Opposite gravities pin each image to its outer edge: the unplayed one to the right, the
    // played one to the left. As the split moves, the bounds cut the images at the inner edge and
    // neither is stretched or shifted.
    EXPECT_EQ(draw->notDrawLayer()->contentsGravity(), "right");
    EXPECT_TRUE(draw->notDrawLayer()->masksToBounds());
    EXPECT_EQ(draw->drawLayer()->name(), "draw");
    EXPECT_EQ(draw->drawLayer()->contentsGravity(), "left");
    EXPECT_TRUE(draw->drawLayer()->masksToBounds());

    show(lineRecord(0.3, PlayType::Playing));
    // An implicit animation would leave a key on the layer whose property changed. One would make
    // the split glide after the song position instead of standing at it.
    for (const auto& layer : {parent, draw->notDrawLayer(), draw->drawLayer()}) {
        EXPECT_TRUE(layer->animationKeys().empty()) << layer->name() << " animated a change";
    }
}

TEST_F(ClassicDrawTest, SplitsAtThePlayedFractionByPlayType) {
    struct Case {
        double percent;
        PlayType playType;
        Rect drawFrame;
        Rect notDrawFrame;
    };
    // The draw layer gets percent × width from the left and the other layer the rest: 0.25 of 100
    // gives 25 and 75. Played overrides the fraction, even at 0.5, and gives the whole width back
    // to the normal image.
    const Case cases[] = {
        {0, PlayType::NotReached, {0, 0, 0, 20}, {0, 0, 100, 20}},
        {0.5, PlayType::Playing, {0, 0, 50, 20}, {50, 0, 50, 20}},
        {0.25, PlayType::NotReached, {0, 0, 25, 20}, {25, 0, 75, 20}},
        {1, PlayType::Played, {}, {0, 0, 100, 20}},
        {0.5, PlayType::Played, {}, {0, 0, 100, 20}},
    };
    // One draw object goes through all the cases, so each also checks that frames left by the case
    // before are replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "percent " << c.percent << ", play type " << int(c.playType));
        show(lineRecord(c.percent, c.playType));
        // The attach layer carries the record's position; the two sublayers are placed relative to
        // it, which is why their frames start at 0 and not at 10, 5.
        EXPECT_EQ(draw->attachLayer()->frame(), Rect(10, 5, 100, 20));
        EXPECT_EQ(draw->drawLayer()->frame(), c.drawFrame);
        EXPECT_EQ(draw->notDrawLayer()->frame(), c.notDrawFrame);
        // The scale comes from the image and the record: 200 pixels over 100 points is 2, whatever
        // part of the width the layer shows.
        EXPECT_EQ(draw->drawLayer()->contentsScale(), 2);
        EXPECT_EQ(draw->notDrawLayer()->contentsScale(), 2);
        EXPECT_EQ(draw->drawLayer()->contents(), played);
        EXPECT_EQ(draw->notDrawLayer()->contents(), normal);
    }
}

TEST_F(ClassicDrawTest, HalfPlayedShowsThePlayedImageLeftAndTheNormalImageRight) {
    constexpr unsigned kRed = 0xFFFF0000;
    constexpr unsigned kWhite = 0xFFFFFFFF;
    show(lineRecord(0.5, PlayType::Playing));
    // The split lies at x = 50. The samples at 5 and 45, then 55 and 95, sit near both ends of
    // each half but clear of the blended edge.
    EXPECT_EQ(pixel(5, 10), kRed);
    EXPECT_EQ(pixel(45, 10), kRed);
    EXPECT_EQ(pixel(55, 10), kWhite);
    EXPECT_EQ(pixel(95, 10), kWhite);

    show(lineRecord(0, PlayType::NotReached));
    EXPECT_EQ(pixel(5, 10), kWhite);

    show(lineRecord(1, PlayType::Played));
    EXPECT_EQ(pixel(5, 10), kWhite) << "a line sung to its end shows its normal look";
    EXPECT_EQ(pixel(95, 10), kWhite);
}

TEST_F(ClassicDrawTest, WordRecordShowsItsSliceOfTheLineImage) {
    // Left half of the line image red, right half blue: the word is the
    // right half, shown in a layer half the line's width.
    auto line = solid(200, 40, {0, 0, 1, 1});
    cairo_t* cr = cairo_create(line->surface());
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 100, 40);
    cairo_fill(cr);
    cairo_destroy(cr);
    // An unplayed record, so the normal image's layer fills all 50 points and the draw layer has
    // no width.
    DrawInfo word = lineRecord(0, PlayType::NotReached, {0, 0, 50, 20});
    word.wordNumber = 1;
    // The slice is given in fractions of the line image: x from 0.5 to 1 of 200 pixels is pixels
    // 100 to 200, the blue half.
    word.contentRect = {0.5, 0, 0.5, 1};
    draw->drawInfo(word, line, nullptr, none, none, false);
    EXPECT_EQ(draw->notDrawLayer()->contentsRect(), Rect(0.5, 0, 0.5, 1));
    EXPECT_EQ(pixel(5, 10), 0xFF0000FF);
    EXPECT_EQ(pixel(45, 10), 0xFF0000FF);
}

TEST_F(ClassicDrawTest, DrawingTheSameRecordAgainSetsNoLayerProperty) {
    // Products such as 0.37 × 123.7 have no exact binary value. A frame that came out slightly
    // different when computed or read back would count as a change on the second draw.
    for (const double percent : {0.0, 0.37, 1.0 / 3}) {
        const DrawInfo info = lineRecord(percent, PlayType::Playing, {10.1, 3.3, 123.7, 21.9});
        show(info);
        const auto parent = draw->attachLayer();
        // The counters are compared across the second draw alone; the first one is free to set
        // whatever the new record needs.
        const auto before = {parent->changeCount(), draw->notDrawLayer()->changeCount(),
                             draw->drawLayer()->changeCount()};
        show(info);
        const auto after = {parent->changeCount(), draw->notDrawLayer()->changeCount(),
                            draw->drawLayer()->changeCount()};
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "percent " << percent;
    }
}

TEST_F(ClassicDrawTest, ClearTakesFiltersAnimationsAndFramesAway) {
    test::ManualClockScope clock;
    show(lineRecord(0.5, PlayType::Playing));
    const auto parent = draw->attachLayer();
    // The filters and the animation are put on the attach layer from outside the draw object, so
    // clear() has to remove state that drawInfo() didn't set here.
    parent->setFilters({{"CITwirlDistortion", "dance", {}}});
    parent->setBackgroundFilters({{"CIGaussianBlur", "blur", {}}});
    parent->setCompositingFilter(plat::Filter{"multiply", "multiply", {}});
    parent->addAnimation(std::make_shared<plat::BasicAnimation>("opacity"), "fade");

    draw->clear();
    EXPECT_TRUE(parent->filters().empty());
    EXPECT_TRUE(parent->backgroundFilters().empty());
    EXPECT_FALSE(parent->compositingFilter());
    EXPECT_TRUE(parent->animationKeys().empty());
    EXPECT_EQ(draw->drawLayer()->frame(), Rect());
    EXPECT_EQ(draw->notDrawLayer()->frame(), Rect());
}

TEST_F(ClassicDrawTest, NoImageOrEmptyRecordShowsNothing) {
    // Without images nothing can be shown, even for a half played record with a proper rect: the
    // pixel stays fully transparent.
    draw->drawInfo(lineRecord(0.5, PlayType::Playing), nullptr, nullptr, none, none, false);
    EXPECT_EQ(pixel(5, 10), 0u);
    show(lineRecord(0.5, PlayType::Playing, {}));
    EXPECT_TRUE(draw->attachLayer()->frame().isEmpty());
    EXPECT_EQ(draw->drawLayer()->frame(), Rect());
}

TEST(ClassicDrawLifeTest, LeavesTheMainLayerWhenDestroyed) {
    const auto main = std::make_shared<plat::Layer>();
    auto draw = ClassicDraw::create();
    main->addSublayer(draw->attachLayer());
    // This drops the test's sole reference to the draw object. Its destruction must detach the
    // attach layer, or the main layer would go on holding and showing it.
    draw.reset();
    EXPECT_TRUE(main->sublayers().empty());
}

class SimpleTextDrawTest : public ::testing::Test {
protected:
    std::shared_ptr<SimpleTextDraw> draw = SimpleTextDraw::create();
    // White is passed for the unplayed text and red for the played text, so the colour of the ink
    // tells the two text layers apart.
    LyricAttributes white{{std::string(NSForegroundColorAttributeName), plat::Color::white()}};
    LyricAttributes red{{std::string(NSForegroundColorAttributeName), plat::Color(1, 0, 0, 1)}};
};

TEST_F(SimpleTextDrawTest, StringsAreRebuiltOnlyForNewTextOrNewAttributes) {
    EXPECT_FALSE(draw->useImage());
    DrawInfo info = lineRecord(0.5, PlayType::Playing);
    // This kind draws from the record's text and the two attribute sets, so both images may be
    // null.
    draw->drawInfo(info, nullptr, nullptr, white, red, false);
    EXPECT_EQ(draw->noDrawLayer()->string().string(), "line");
    EXPECT_EQ(draw->noDrawLayer()->string().attributes().foreground, plat::Color::white());
    EXPECT_EQ(draw->drawLayer()->string().attributes().foreground, plat::Color(1, 0, 0, 1));

    // Same text, other attributes without the flag: kept.
    draw->drawInfo(info, nullptr, nullptr, red, white, false);
    // The attributes are swapped here but the flag is false, so the layer keeps white. A caller
    // that changes attributes must raise the flag for the same text.
    EXPECT_EQ(draw->noDrawLayer()->string().attributes().foreground, plat::Color::white());
    // With the flag: rebuilt.
    draw->drawInfo(info, nullptr, nullptr, red, white, true);
    EXPECT_EQ(draw->noDrawLayer()->string().attributes().foreground, plat::Color(1, 0, 0, 1));
    // New text: rebuilt.
    info.text = "next";
    // The flag is false again, so the new text alone is what triggers the rebuild.
    draw->drawInfo(info, nullptr, nullptr, white, red, false);
    EXPECT_EQ(draw->drawLayer()->string().string(), "next");
    EXPECT_EQ(draw->text(), "next");
}

TEST_F(SimpleTextDrawTest, MaskSplitsTheUnplayedTextAndAFullyPlayedRecordShowsNothing) {
    // The unplayed text layer keeps its full width and is cut by a mask, so its glyphs don't move
    // as the split advances.
    EXPECT_EQ(draw->noDrawLayer()->mask(), draw->maskLayer());
    // A mask works by its opacity: the text shows where the opaque mask layer lies and is hidden
    // outside its frame.
    EXPECT_EQ(draw->maskLayer()->backgroundColor(), plat::Color::white());
    EXPECT_EQ(draw->noDrawLayer()->alignmentMode(), plat::TextAlignment::left);

    // Ink by colour, left and right of x = 25, rendered from the top left.
    const auto inks = [&] {
        const auto parent = draw->attachLayer();
        const Rect frame = parent->frame();
        parent->setFrame({0, 0, frame.width(), frame.height()});
        const plat::Image image = plat::renderLayer(*parent, 1);
        parent->setFrame(frame);
        std::array<int, 4> count{};  // red left, white left, red right, white right
        for (int x = 0; x < 100; ++x) {
            for (int y = 0; y < 20; ++y) {
                const unsigned p = image.pixel(x, y);
                // Faint pixels from smoothed glyph edges are skipped, since their colour is too
                // weak to assign to either text.
                if ((p >> 24) < 0xC0) continue;
                // The lowest byte is blue, which is near zero in red ink and high in white ink.
                const bool isRed = (p & 0xFF) < 0x40;
                // The index is the side plus the colour: white ink at x = 30 gives 2 + 1 = 3.
                count[(x < 25 ? 0 : 2) + (isRed ? 0 : 1)]++;
            }
        }
        return count;
    };
    DrawInfo info = lineRecord(0.25, PlayType::Playing);
    // A longer text than the default, so that glyphs fall on both sides of x = 25.
    info.text = "lyric line text";
    draw->drawInfo(info, nullptr, nullptr, white, red, false);
    EXPECT_EQ(draw->drawLayer()->frame(), Rect(0, 0, 25, 20));
    // The mask covers what the played layer leaves: 0.25 × 100 = 25 points are played, and the
    // mask spans the other 75.
    EXPECT_EQ(draw->maskLayer()->frame(), Rect(25, 0, 75, 20));
    EXPECT_EQ(draw->noDrawLayer()->frame(), Rect(0, 0, 100, 20));
    const auto split = inks();
    EXPECT_GT(split[0], 0) << "no played ink left of the split";
    EXPECT_EQ(split[1], 0) << "unplayed ink left of the split";
    EXPECT_EQ(split[2], 0) << "played ink right of the split";
    EXPECT_GT(split[3], 0) << "no unplayed ink right of the split";

    info.percent = 1;
    info.playType = PlayType::Played;
    draw->drawInfo(info, nullptr, nullptr, white, red, false);
    EXPECT_EQ(draw->drawLayer()->frame(), Rect());
    // The empty mask is what hides the unplayed text, whose own frame stays at full size.
    // ClassicDraw differs here: it shows the normal image for a played record.
    EXPECT_EQ(draw->maskLayer()->frame(), Rect());
    EXPECT_EQ(draw->noDrawLayer()->frame(), Rect(0, 0, 100, 20));
    EXPECT_EQ(inks(), (std::array<int, 4>{})) << "a fully played record showed ink";

    const auto counts = [&] {
        return std::array{draw->attachLayer()->changeCount(), draw->drawLayer()->changeCount(),
                          draw->noDrawLayer()->changeCount(), draw->maskLayer()->changeCount()};
    };
    // This record has another text and another split, so the first draw changes layers. The counts
    // are taken after it, and the repeat must leave them alone.
    const DrawInfo again = lineRecord(0.4, PlayType::Playing);
    draw->drawInfo(again, nullptr, nullptr, white, red, false);
    const auto before = counts();
    draw->drawInfo(again, nullptr, nullptr, white, red, false);
    EXPECT_EQ(counts(), before) << "drawing the same record again set a property";
}

TEST_F(SimpleTextDrawTest, TakesTheScreensScaleAgainOnlyWhenAskedTo) {
    // The fixture made the draw object before this line, so its layers already carry the screen's
    // scale from creation.
    const double made = plat::Screen::mainScreen()->backingScaleFactor();
    EXPECT_EQ(draw->drawLayer()->contentsScale(), made);
    plat::Screen::mainScreen()->setBackingScaleFactor(made + 1);
    const DrawInfo info = lineRecord(0.5, PlayType::Playing);
    draw->drawInfo(info, nullptr, nullptr, white, red, false);
    EXPECT_EQ(draw->drawLayer()->contentsScale(), made);
    // Without this flag a changed screen scale is not picked up; the draw above kept the old one.
    draw->needToRefreshBeforeDraw = true;
    draw->drawInfo(info, nullptr, nullptr, white, red, false);
    EXPECT_EQ(draw->drawLayer()->contentsScale(), made + 1);
    EXPECT_EQ(draw->noDrawLayer()->contentsScale(), made + 1);
    // The main screen is shared with other tests in the process, so the raised scale must not
    // outlive this one. The checks above are EXPECTs, which let the test reach this line even when
    // one fails.
    plat::Screen::reset();
}

}  // namespace draw_object_test
