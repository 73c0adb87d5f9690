/*
 * Holds a bitmap in a Cairo surface beside its size in points, and loads, reads and draws it.
 * Files and names end in `fromBytes`, which decodes and hands the surface to an `Image`. Drawing
 * goes through `pattern`, which maps user space to pixels and settles which way is up; `draw` adds
 * clip, operator, alpha and shadow. Code that writes through `data()` must call `markDirty()`
 * afterwards, which also renews the generation.
 */
#include "platform/graphics/Image.h"

#include "platform/files/Bundle.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/primitive/Serial.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace plat {

// 10.25 points at scale 2 need 20.5 pixels and get 21. `size_` stays 10.25, so `scale()` then
// reads slightly above 2.
Image::Image(Size points, double scale)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(points.width * scale)),
                                          static_cast<int>(std::ceil(points.height * scale)))),
      size_(points),
      generation_(nextSerial()) {}

// Adds no reference: the caller's own passes to this image, and the caller must not destroy the
// surface.
Image::Image(cairo_surface_t* surface, Size points) : surface_(surface), size_(points), generation_(nextSerial()) {}

std::shared_ptr<Image> Image::fromBytes(std::span<const std::uint8_t> bytes, std::string* error,
                                        std::optional<PixelSize> shownAt) {
    DecodedBitmap decoded = decodeImage(bytes, shownAt);
    if (!decoded.surface) {
        if (error) *error = std::move(decoded.error);
        return nullptr;
    }
    // One point per decoded pixel, so an image decoded smaller for `shownAt` is also smaller in
    // points.
    const Size points{static_cast<double>(cairo_image_surface_get_width(decoded.surface.get())),
                      static_cast<double>(cairo_image_surface_get_height(decoded.surface.get()))};
    return std::make_shared<Image>(decoded.surface.release(), points);
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.string();
        return nullptr;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return fromBytes(bytes, error);
}

// The lock is held while decoding, so two threads asking for the same file decode it once, and
// other names wait meanwhile. Entries are not removed, so a found image lives as long as the
// program. Failures are not stored, which is why the next call looks again.
std::shared_ptr<Image> Image::named(std::string_view name) {
    static std::mutex lock;
    // Keyed by the file, not the name: the same name in another resource
    // folder is another picture.
    static std::map<std::filesystem::path, std::shared_ptr<Image>> cache;
    const std::filesystem::path path = resourceFolder() / (std::string(name) + ".png");
    const std::scoped_lock guard(lock);
    if (const auto found = cache.find(path); found != cache.end()) return found->second;
    // With an error code, a path that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    auto image = fromFile(path);
    if (image) cache.emplace(path, image);
    return image;
}

int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_.get()); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_.get()); }
int Image::stride() const { return cairo_image_surface_get_stride(surface_.get()); }

// The flush finishes drawing Cairo may still hold back, so the bytes are current when the caller
// reads or changes them.
std::uint8_t* Image::data() {
    cairo_surface_flush(surface_.get());
    return cairo_image_surface_get_data(surface_.get());
}

const std::uint8_t* Image::data() const {
    cairo_surface_flush(surface_.get());
    return cairo_image_surface_get_data(surface_.get());
}

// A fresh serial, not a count per image, keeps generations distinct across images.
void Image::markDirty() {
    cairo_surface_mark_dirty(surface_.get());
    generation_ = nextSerial();
}

// Goes by the format alone: an ARGB32 bitmap whose pixels all have full alpha still answers false.
bool Image::isOpaque() const { return cairo_image_surface_get_format(surface_.get()) == CAIRO_FORMAT_RGB24; }

unsigned Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
    // The stride counts bytes, so the row is found before the cast to 32-bit pixels.
    const auto* row = data() + static_cast<std::ptrdiff_t>(y) * stride();
    const std::uint32_t premultiplied = reinterpret_cast<const std::uint32_t*>(row)[x];
    const bool opaque = cairo_image_surface_get_format(surface_.get()) == CAIRO_FORMAT_RGB24;
    const unsigned a = opaque ? 0xFF : premultiplied >> 24;
    // Also keeps the division below from dividing by zero.
    if (a == 0) return 0;
    auto channel = [&](int shift) {
        const unsigned c = (premultiplied >> shift) & 0xFF;
        // Undoes the premultiplying, with half of `a` added to round to nearest: alpha 128 and
        // stored 64 give (16320 + 64) / 128 = 128. The cap catches a channel stored larger than
        // its alpha, which would spill into the next one.
        return std::min(255u, (c * 255 + a / 2) / a);
    };
    return a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

bool Image::writePng(const std::filesystem::path& path) const {
    return cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// The matrix runs from user space to pixels, the direction Cairo wants for patterns. Empty sizes
// are replaced by 1 as divisors, so no division by zero reaches it.
cairo_pattern_t* Image::pattern(const Rect& in, const Rect& from, bool flipped) const {
    const Rect whole{{0, 0}, size_};
    const Rect part = from.isEmpty() ? whole : from;
    const double pixelsPerPointX = pixelWidth() / (size_.width > 0 ? size_.width : 1);
    const double pixelsPerPointY = pixelHeight() / (size_.height > 0 ? size_.height : 1);
    // Pixels of the part, the top row first. A part of its own keeps
    // smoothing from sampling the pixels around it.
    const double partX = part.minX() * pixelsPerPointX;
    // `from` counts upwards from the bottom edge and rows count downwards. In an image 10 points
    // high at 2 pixels per point, a part from 2 to 5 starts at row (10 − 5) × 2 = 10.
    const double partY = (size_.height - part.maxY()) * pixelsPerPointY;
    // Both branches yield a reference that `source` releases on return; the pattern keeps its own.
    CairoSurface source(part == whole ? cairo_surface_reference(surface_.get())
                                      : cairo_surface_create_for_rectangle(surface_.get(), partX, partY,
                                                                           part.width() * pixelsPerPointX,
                                                                           part.height() * pixelsPerPointY));
    // Built from user space to the part's pixels: the top edge of `in` (its
    // maxY when y is up) meets the part's top row.
    cairo_matrix_t matrix;
    // The last call acts first on a point: move to the top edge, scale to the part's points, then
    // to pixels. Unflipped, with `in` from 0 to 20, a part 10 high and 2 pixels per point, y = 20
    // gives row 0, and y = 0 gives −20 × −0.5 × 2 = 20, the bottom edge.
    cairo_matrix_init_scale(&matrix, pixelsPerPointX, pixelsPerPointY);
    cairo_matrix_scale(&matrix, part.width() / (in.width() != 0 ? in.width() : 1),
                       (flipped ? 1 : -1) * part.height() / (in.height() != 0 ? in.height() : 1));
    cairo_matrix_translate(&matrix, -in.minX(), flipped ? -in.minY() : -in.maxY());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source.get());
    cairo_pattern_set_matrix(pattern, &matrix);
    // Smoothing samples beyond the edge pixels; padding keeps them whole.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    return pattern;
}

void Image::draw(GraphicsContext& context, const Rect& in, const Rect& from, CompositeOperation operation,
                 double fraction, bool respectFlipped) const {
    if (in.isEmpty()) return;
    cairo_t* cr = context.cairo();
    // Not respecting a flipped context draws as if it were unflipped, which
    // there turns the picture upside down.
    cairo_pattern_t* source = pattern(in, from, context.isFlipped() && respectFlipped);
    cairo_save(cr);
    cairo_rectangle(cr, in.minX(), in.minY(), in.width(), in.height());
    // The padded pattern has no end, so this clip is what confines the picture to `in`.
    cairo_clip(cr);
    // Clearing empties the whole rectangle; the image's pixels and `fraction` play no part.
    if (operation == CompositeOperation::clear) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
    } else {
        // A copy replaces what is beneath, at the given alpha; Cairo's own
        // source operator would blend the two by it instead.
        if (operation == CompositeOperation::copy) {
            // Emptying first means a copy at fraction 0.5 of an opaque image leaves alpha 0.5,
            // with nothing of the old content showing through.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
        }
        // Set outright, so an operator chosen earlier on the context has no effect here; the
        // restore below brings it back.
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        context.drawShadowed([source, fraction](cairo_t* target) {
            cairo_set_source(target, source);
            cairo_paint_with_alpha(target, std::clamp(fraction, 0.0, 1.0));
        });
    }
    cairo_restore(cr);
    cairo_pattern_destroy(source);
}

}  // namespace plat
