/*
 * Draws a shape's shadow by rendering the shape into an alpha bitmap, blurring the bytes in place
 * and using them as a mask for the shadow colour. The blur alternates row and column box passes,
 * each keeping a running sum, so its cost per pixel does not grow with the radius. The shape
 * itself is drawn last, over its shadow. Scratch buffers are shared by the passes of one blur to
 * save allocations.
 */
#include "platform/graphics/ShadowBlur.h"

#include "platform/graphics/CairoSurface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plat {
namespace {

/// 2^16 over the window of half-width `r`: the average of a window's sum is
/// a multiplication, which every pixel of every pass needs, not a division.
int windowReciprocal(int r) { return ((1 << 16) + r) / (2 * r + 1); }

// Adding half of 2^16 before the shift rounds to the nearest level. With r = 1 the reciprocal is
// 21845, so a sum of 765 gives 255 and a sum of 255 gives 85. The cap is needed because a
// reciprocal rounded up for a wide window can push a full sum past 255.
std::uint8_t average(int sum, int reciprocal) {
    return static_cast<std::uint8_t>(std::min((sum * reciprocal + (1 << 15)) >> 16, 255));
}

/// One running-sum pass of half-width `r` along each row; edges count as
/// transparent.
void boxRows(std::uint8_t* data, int width, int height, int stride, int r, std::vector<std::uint8_t>& scratch) {
    scratch.resize(static_cast<std::size_t>(width));
    const int reciprocal = windowReciprocal(r);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = data + static_cast<std::ptrdiff_t>(y) * stride;
        // The line is overwritten as the window moves, while the pixels leaving the window must
        // still be read unblurred.
        std::copy(line, line + width, scratch.begin());
        int sum = 0;
        // Holds the first r pixels only; the loop adds pixel i + r before it writes pixel i. For r
        // = 1 and a row of three 255s, the first sum is 510 and gives 170, as the missing
        // neighbour counts as zero.
        for (int i = 0; i < std::min(r, width); ++i) sum += scratch[static_cast<std::size_t>(i)];
        for (int i = 0; i < width; ++i) {
            if (i + r < width) sum += scratch[static_cast<std::size_t>(i + r)];
            if (i - r - 1 >= 0) sum -= scratch[static_cast<std::size_t>(i - r - 1)];
            line[i] = average(sum, reciprocal);
        }
    }
}

/// The same pass down each column, a whole row at a time: one running sum
/// per column keeps the reads in row order, which a column walk through a
/// wide bitmap does not.
void boxColumns(std::uint8_t* data, int width, int height, int stride, int r, std::vector<std::uint8_t>& scratch,
                std::vector<int>& sums) {
    const auto bytes = static_cast<std::size_t>(height) * static_cast<std::size_t>(stride);
    // The copy includes the padding at the end of each row, so the same stride finds rows in both
    // buffers.
    scratch.assign(data, data + bytes);
    sums.assign(static_cast<std::size_t>(width), 0);
    auto row = [&](int y) { return scratch.data() + static_cast<std::ptrdiff_t>(y) * stride; };
    const int reciprocal = windowReciprocal(r);
    for (int y = 0; y < std::min(r, height); ++y) {
        const std::uint8_t* in = row(y);
        for (int x = 0; x < width; ++x) sums[static_cast<std::size_t>(x)] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        if (y + r < height) {
            const std::uint8_t* in = row(y + r);
            for (int x = 0; x < width; ++x) sums[static_cast<std::size_t>(x)] += in[x];
        }
        if (y - r - 1 >= 0) {
            const std::uint8_t* out = row(y - r - 1);
            for (int x = 0; x < width; ++x) sums[static_cast<std::size_t>(x)] -= out[x];
        }
        std::uint8_t* line = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) line[x] = average(sums[static_cast<std::size_t>(x)], reciprocal);
    }
}

// A new context starts with Cairo's defaults, so without this a stroked shape would cast a shadow
// of another thickness or with other joins.
void copyStrokeState(cairo_t* from, cairo_t* to) {
    cairo_set_line_width(to, cairo_get_line_width(from));
    cairo_set_line_cap(to, cairo_get_line_cap(from));
    cairo_set_line_join(to, cairo_get_line_join(from));
    cairo_set_miter_limit(to, cairo_get_miter_limit(from));
    cairo_set_fill_rule(to, cairo_get_fill_rule(from));
    cairo_set_antialias(to, cairo_get_antialias(from));
    cairo_set_tolerance(to, cairo_get_tolerance(from));
}

}  // namespace

void blurAlpha(std::uint8_t* data, int width, int height, int stride, double radius) {
    // Three passes of half-width r reach 3r pixels: a radius of 6 gives r = 2 and a reach of 6,
    // while a radius of 4 also rounds up to 2. Zero or less leaves the bitmap as it is.
    const int r = static_cast<int>(std::ceil(radius / 3));
    if (r <= 0) return;
    std::vector<std::uint8_t> scratch;
    std::vector<int> sums;
    for (int pass = 0; pass < 3; ++pass) {
        boxRows(data, width, height, stride, r, scratch);
        boxColumns(data, width, height, stride, r, scratch, sums);
    }
}

void drawWithShadow(cairo_t* cr, const Shadow& shadow, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || shadow.color.alpha <= 0) {
        draw(cr);
        return;
    }
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    double offsetX = 0;
    double offsetY = 0;
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);

    const CairoSurface alpha(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    // With the target's own offset, the shape lands on the same pixels in both bitmaps.
    cairo_surface_set_device_offset(alpha.get(), offsetX, offsetY);
    {
        const Cairo shape(cairo_create(alpha.get()));
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        cairo_set_matrix(shape.get(), &matrix);
        copyStrokeState(cr, shape.get());
        draw(shape.get());
    }
    // Cairo must finish its drawing before the bytes are touched directly, and must be told
    // afterwards that they changed.
    cairo_surface_flush(alpha.get());

    // The offset and blur are user-space lengths; in the bitmap they scale
    // with the transform, and y runs down.
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const double scaleX = std::hypot(matrix.xx, matrix.yx);
    const double scaleY = std::hypot(matrix.xy, matrix.yy);
    blurAlpha(cairo_image_surface_get_data(alpha.get()), width, height, cairo_image_surface_get_stride(alpha.get()),
              shadow.blurRadius * (scaleX + scaleY) / 2);
    cairo_surface_mark_dirty(alpha.get());

    // The saved state brings back the caller's matrix, operator and source before the real
    // drawing.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const Color& c = shadow.color;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    // The matrix is now the identity, so the offset is given in pixels. A height of 3 at scale 2
    // becomes -6, which is six rows up.
    cairo_mask_surface(cr, alpha.get(), shadow.offset.width * scaleX, -shadow.offset.height * scaleY);
    cairo_restore(cr);
    draw(cr);
}

}  // namespace plat
