// The labels of the mini player, the font list and the singer list, drawn:
// plain text on whatever lies beneath, with room for the descenders.

#include "lyrics/settings/FontCellView.h"
#include "platform/controls/Label.h"
#include "platform/graphics/Image.h"
#include "platform/view/ViewRenderer.h"
#include "views/mini/MiniView.h"
#include "views/mini/MiniViewLayout.h"
#include "views/portrait/SingerSelectViewCell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

std::uint32_t pixel(const plat::Image& image, int x, int y) {
    std::uint32_t value = 0;
    std::memcpy(&value, image.data() + y * image.stride() + x * 4, 4);
    return value;
}

/// Rows of the drawing that hold any ink.
int inkedRows(const plat::Image& image) {
    int rows = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (pixel(image, x, y) != 0) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

struct Maker {
    const char* name;
    std::function<std::shared_ptr<plat::TextField>()> label;
};

TEST(LabelMakers, DrawNoBoxAndCutNoGlyph) {
    const Maker makers[] = {
        {"mini player singer",
         [] {
             static const MiniViewLayout layout = MiniViewLayout::make(nullptr);
             return layout.view->singerLabel.lock();
         }},
        {"font row",
         [] {
             static const auto row = FontCellView::create({0, 0, 240, 30});
             return row->label();
         }},
        {"singer row",
         [] {
             static const auto row = SingerSelectViewCell::create({0, 0, 240, 48});
             return row->titleView();
         }},
    };
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.name);
        const auto label = maker.label();
        ASSERT_TRUE(label);
        label->setStringValue("Gypsy jig");
        const plat::Image drawn = plat::renderView(*label, 1);
        // Down both sides, where a box would run and no glyph reaches.
        for (int y = 0; y < drawn.pixelHeight(); ++y) {
            EXPECT_EQ(pixel(drawn, 0, y), 0u) << "row " << y;
            EXPECT_EQ(pixel(drawn, drawn.pixelWidth() - 1, y), 0u) << "row " << y;
        }
        // The same text with room to spare shows how tall it is whole.
        const auto roomy = plat::makeLabel({0, 0, label->frame().width(), 200});
        roomy->setFont(label->font());
        roomy->setStringValue("Gypsy jig");
        const int whole = inkedRows(plat::renderView(*roomy, 1));
        ASSERT_GT(whole, 0);
        EXPECT_EQ(inkedRows(drawn), whole) << "the descenders are cut";
    }
}

}  // namespace
