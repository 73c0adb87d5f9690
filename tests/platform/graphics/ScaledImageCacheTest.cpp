/*
 * Checks that a picture painted through the cache looks like the same picture painted straight
 * with cairo. stripedPicture builds the source, paintedPixels sets up a target with its clip and
 * transformation and hands the context to a paint callback, and largestDifference reduces two
 * results to one number, held against the placement's tolerance. The first test paints twice from
 * one cache, so an empty and a used cache are both compared; the second keeps one cache while
 * picture, size, position and pixels change.
 */
#include "platform/graphics/ScaledImageCache.h"

#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

/// 240 × 240 pixels of hard stripes, a ramp and a translucent corner, so
/// any shift of the samples or of the filter shows.
std::shared_ptr<plat::Image> stripedPicture(std::uint32_t seed) {
    auto image = std::make_shared<plat::Image>(plat::Size{240, 240}, 1);
    for (int y = 0; y < 240; ++y) {
        // Rows are stepped by the stride, which may be wider than 240 pixels of four bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(image->data() + static_cast<std::ptrdiff_t>(y) * image->stride());
        for (int x = 0; x < 240; ++x) {
            // For x = 10, y = 0 and seed 1 the level is 71 and the cell number is 3, which is odd,
            // so the pixel is 0xFF47B801. The seed moves the ramp and sets the blue channel, so
            // pictures of seeds 1 and 2 differ.
            const std::uint32_t level = (x * 7 + y * 3 + seed) % 256;
            row[x] = (x / 3 + y / 5) % 2 ? 0xFF000000u | level << 16 | (255 - level) << 8 | seed % 256 : 0xFF101010u;
            if (x > 200 && y > 200) row[x] = 0x80400000u;  // premultiplied, half transparent
        }
    }
    image->markDirty();
    return image;
}

// The reference the cache is held to. Padding repeats the border pixels outwards, so the filter
// does not blend the edges with transparency, but it would also fill the whole target; the clip to
// the picture's rectangle stops that. The extend mode belongs to the source pattern, so it has to
// be set after the source.
void directPaint(cairo_t* cr, const plat::Image& image) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_clip(cr);
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

struct Placement {
    std::string name;
    double deviceScale;
    bool inGroup;
    /// Where the clip around the picture starts, in device pixels.
    double clipInset;
    // Offset in the target's units, before scaling: at device scale 2 an x of 5 is 10 pixels. With
    // a negative scaleY, y is the picture's lower edge, so 110 with a height of 110 covers 0 to
    // 110.
    double x;
    double y;
    double scaleX;
    double scaleY;
    /// Off whole pixels the copy's samples may sit a 65,536th of a pixel
    /// from the direct paint's: a level or two on the odd pixel at an edge.
    int tolerance;
};

/// The largest difference of a channel between two bitmaps.
int largestDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    // One more than two channels can differ by, so bitmaps of unequal size exceed the tolerances
    // used here.
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8) {
            const int difference = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
            largest = std::max(largest, std::abs(difference));
        }
    }
    return largest;
}

/// The target's pixels after painting over a grey ground, placed as given.
std::vector<std::uint32_t> paintedPixels(const Placement& at, const std::function<void(cairo_t*)>& paint) {
    const int side = static_cast<int>(260 * at.deviceScale);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_surface_set_device_scale(target, at.deviceScale, at.deviceScale);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0.5, 0.6, 0.7);
    cairo_paint(cr);
    // The inset is in device pixels but cairo takes units: 2 pixels at device scale 2 are 1 unit.
    // The far edge stays at 250 whatever the inset.
    const double inset = at.clipInset / at.deviceScale;
    cairo_rectangle(cr, inset, inset, 250 - inset, 250 - inset);
    cairo_clip(cr);
    if (at.inGroup) {
        // A group over part of the target only: its surface is offset.
        cairo_rectangle(cr, 3, 4, 200, 200);
        // Clipping has to come before the push, since cairo sizes the group's surface by the
        // current clip.
        cairo_clip(cr);
        cairo_push_group(cr);
    }
    cairo_translate(cr, at.x, at.y);
    cairo_scale(cr, at.scaleX, at.scaleY);
    paint(cr);
    if (at.inGroup) {
        // Popping also restores the state saved by the push, so the translation and scale below it
        // no longer apply to the blend.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.75);
    }
    cairo_destroy(cr);
    // Pending drawing must reach memory before the bytes are read directly.
    cairo_surface_flush(target);
    std::vector<std::uint32_t> pixels;
    const unsigned char* data = cairo_image_surface_get_data(target);
    for (int y = 0; y < side; ++y) {
        // ARGB32 rows are multiples of four bytes already, so cairo adds no padding and side * 4
        // is the full stride.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * side * 4);
        pixels.insert(pixels.end(), row, row + side);
    }
    cairo_surface_destroy(target);
    return pixels;
}

TEST(ScaledImageCacheTest, PaintsTheSamePixelsAsADirectPaintFromTheCopyAndWithout) {
    const double shrink = 110.0 / 240;
    const Placement placements[] = {
        {"shrunk upright", 1, false, 2, 5, 0, shrink, shrink, 0},
        {"shrunk and turned over, as in a view with y up", 1, false, 2, 5, 110, shrink, -shrink, 0},
        {"at screen scale 2", 2, false, 2, 5, 110, shrink, -shrink, 0},
        {"in an offset group", 1, true, 2, 10, 7, shrink, shrink, 0},
        {"shrunk in one direction", 1, false, 2, 2, 3, 0.5, 1, 0},
        {"between pixels", 1, false, 2, 5.4, 0.25, shrink, -shrink, 2},
        {"between pixels at screen scale 2", 2, false, 2, 5.3, 9.8, shrink, shrink, 2},
        {"between pixels, in a clip between pixels", 1, false, 2.5, 2.4, 2.2, shrink, shrink, 0},
        {"enlarged", 1, false, 2, 1, 1, 1.05, 1.05, 0},
    };
    for (const auto& at : placements) {
        // A new picture and a new cache per placement, so no copy carries over from the one
        // before.
        const auto picture = stripedPicture(1);
        const auto expected = paintedPixels(at, [&](cairo_t* cr) { directPaint(cr, *picture); });
        plat::ScaledImageCache cache;
        for (const char* turn : {"", ", painted again"}) {
            const auto painted = paintedPixels(at, [&](cairo_t* cr) { cache.paint(cr, picture); });
            EXPECT_LE(largestDifference(painted, expected), at.tolerance) << at.name << turn;
        }
    }
}

TEST(ScaledImageCacheTest, ANewPictureOrNewPixelsOrAnotherSizeAreFilteredAgain) {
    const double shrink = 110.0 / 240;
    const Placement small{"small", 1, false, 2, 5, 0, shrink, shrink, 0};
    const Placement half{"half", 1, false, 2, 0, 0, 0.5, 0.5, 0};
    const Placement halfAPixelOn{"half a pixel on", 1, false, 2, 0.5, 0, 0.5, 0.5, 2};
    plat::ScaledImageCache cache;
    auto picture = stripedPicture(1);
    // Only fills the cache, so that the checks below start from a copy of this picture at this
    // size.
    paintedPixels(small, [&](cairo_t* cr) { cache.paint(cr, picture); });

    auto shows = [&](const Placement& at, const std::shared_ptr<plat::Image>& image) {
        return largestDifference(paintedPixels(at, [&](cairo_t* cr) { cache.paint(cr, image); }),
                                 paintedPixels(at, [&](cairo_t* cr) { directPaint(cr, *image); })) <= at.tolerance;
    };
    EXPECT_TRUE(shows(small, stripedPicture(2))) << "another picture";
    EXPECT_TRUE(shows(half, picture)) << "another size";
    EXPECT_TRUE(shows(halfAPixelOn, picture)) << "another place within a pixel";
    const auto before = paintedPixels(half, [&](cairo_t* cr) { directPaint(cr, *picture); });
    // Makes the first 40 rows opaque white; at half size they land on the target's top 20 rows,
    // mostly inside the clip.
    std::memset(picture->data(), 0xFF, static_cast<std::size_t>(picture->stride()) * 40);
    picture->markDirty();
    EXPECT_TRUE(shows(half, picture)) << "the same picture drawn into";
    // Without this, the check above could also pass if the new pixels never showed in either
    // paint.
    EXPECT_NE(paintedPixels(half, [&](cairo_t* cr) { cache.paint(cr, picture); }), before);
}

}  // namespace
