#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/CairoSurface.h"
#include "platform/graphics/PixelSize.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plat {

class GraphicsContext;
enum class CompositeOperation;

/// A bitmap: a Cairo ARGB32 surface (premultiplied alpha, native-endian
/// 32-bit pixels, the top row first) with a size in points; the surface
/// has size × scale pixels. One known to be opaque may be RGB24 instead,
/// whose top byte counts for nothing.
class Image {
public:
    /// A transparent image; pixel sizes are rounded up.
    Image(Size points, double scale);
    /// Takes over a surface made elsewhere; `points` is its size in points.
    Image(cairo_surface_t* surface, Size points);

    /// PNG or JPEG bytes at one pixel per point; nothing for data that is
    /// damaged, of another kind or too large, with the reason in `error`.
    /// With `shownAt`, decoded no larger than needed to fill that many
    /// device pixels (see `decodeImage`).
    static std::shared_ptr<Image> fromBytes(std::span<const std::uint8_t> bytes, std::string* error = nullptr,
                                            std::optional<PixelSize> shownAt = std::nullopt);
    static std::shared_ptr<Image> fromFile(const std::filesystem::path& path, std::string* error = nullptr);
    /// "name.png" from the resource folder, decoded once per folder and
    /// shared: the image must not be drawn into. Nothing when there is no
    /// such file, and another look on the next call.
    static std::shared_ptr<Image> named(std::string_view name);

    const Size& size() const { return size_; }
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return pixelWidth() / (size_.width > 0 ? size_.width : 1); }
    cairo_surface_t* surface() const { return surface_.get(); }

    /// Raw pixels for our own filters: rows of `stride()` bytes. Call
    /// `markDirty()` after writing, by hand or through Cairo on a picture
    /// already shown, so Cairo and the copies scaled from it drop what they
    /// cached.
    int stride() const;
    std::uint8_t* data();
    const std::uint8_t* data() const;
    void markDirty();
    /// Changes with every `markDirty()`, and no two images ever share one:
    /// a copy made from the pixels, or a window that shows them, is current
    /// while this stays the same.
    std::uint64_t generation() const { return generation_; }
    /// An RGB24 bitmap: every pixel covers what lies beneath it.
    bool isOpaque() const;

    /// One pixel, unpremultiplied, as 0xAARRGGBB; 0 outside the bitmap.
    unsigned pixel(int x, int y) const;
    /// False when the file cannot be written.
    bool writePng(const std::filesystem::path& path) const;

    /// Draws the part `from` (in the image's points, y up from its bottom
    /// edge; an empty rectangle means the whole image) into `in` of the
    /// context, with the operation and an overall alpha `fraction`. The
    /// image stands upright unless the context is flipped and
    /// `respectFlipped` is false, when it lands upside down.
    void draw(GraphicsContext& context, const Rect& in, const Rect& from, CompositeOperation operation, double fraction,
              bool respectFlipped) const;

    /// A Cairo pattern that shows the part `from` of the image upright in
    /// `in` of a user space that is flipped or not. The caller owns it.
    cairo_pattern_t* pattern(const Rect& in, const Rect& from, bool flipped) const;

private:
    CairoSurface surface_;
    Size size_;
    std::uint64_t generation_;
};

}  // namespace plat
