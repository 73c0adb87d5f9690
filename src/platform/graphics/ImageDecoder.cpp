#include "platform/graphics/ImageDecoder.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace plat {
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool withinLimits(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= static_cast<std::uint64_t>(kMaxImagePixels);
}

std::string tooLarge(std::uint64_t width, std::uint64_t height) {
    return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels refused: at most " +
           std::to_string(kMaxImageSide) + " per side and " + std::to_string(kMaxImagePixels) + " pixels";
}

struct ByteCursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

cairo_status_t readPngBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ByteCursor*>(closure);
    if (cursor->bytes.size() - cursor->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor->bytes.data() + cursor->at, length);
    cursor->at += length;
    return CAIRO_STATUS_SUCCESS;
}

bool hasArea(const std::optional<PixelSize>& shown) { return shown && shown->width > 0 && shown->height > 0; }

std::int64_t ceilDivide(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

/// The smallest size of a `width` x `height` picture's proportions that
/// covers `shown` in both directions; the picture's own when that is not
/// smaller.
PixelSize coverSize(int width, int height, const std::optional<PixelSize>& shown) {
    if (!hasArea(shown)) return {width, height};
    const std::int64_t w = width;
    const std::int64_t h = height;
    // Integer arithmetic: a rounding error upwards would add a row or column.
    const bool widthDecides = std::int64_t{shown->width} * h >= std::int64_t{shown->height} * w;
    const std::int64_t coverWidth = widthDecides ? shown->width : ceilDivide(w * shown->height, h);
    const std::int64_t coverHeight = widthDecides ? ceilDivide(h * shown->width, w) : shown->height;
    if (coverWidth >= w || coverHeight >= h) return {width, height};
    return {static_cast<int>(std::max<std::int64_t>(1, coverWidth)),
            static_cast<int>(std::max<std::int64_t>(1, coverHeight))};
}

// Cairo's good filter averages a box of at most 16 source pixels per output
// pixel; a larger step would skip pixels and shimmer.
constexpr int kLargestScaleStep = 16;

/// One pass of `source` into a new ARGB32 surface of `size`.
CairoSurface paintScaled(cairo_surface_t* source, PixelSize size) {
    CairoSurface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
    const Cairo cr(cairo_create(target.get()));
    cairo_scale(cr.get(), static_cast<double>(size.width) / cairo_image_surface_get_width(source),
                static_cast<double>(size.height) / cairo_image_surface_get_height(source));
    cairo_set_source_surface(cr.get(), source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cairo_surface_flush(target.get());
    return target;
}

/// Cairo reads opaque PNGs as RGB24, whose fourth byte is undefined; the
/// rest of the program expects ARGB32 everywhere. Scaling down in the same
/// pass keeps a second full-size bitmap from ever existing.
CairoSurface asArgb32(CairoSurface surface, PixelSize size) {
    int width = cairo_image_surface_get_width(surface.get());
    int height = cairo_image_surface_get_height(surface.get());
    if (cairo_image_surface_get_format(surface.get()) == CAIRO_FORMAT_ARGB32 && width == size.width &&
        height == size.height) {
        return surface;
    }
    do {
        width = std::max(size.width, static_cast<int>(ceilDivide(width, kLargestScaleStep)));
        height = std::max(size.height, static_cast<int>(ceilDivide(height, kLargestScaleStep)));
        surface = paintScaled(surface.get(), {width, height});
    } while (width != size.width || height != size.height);
    return surface;
}

DecodedBitmap decodePng(std::span<const std::uint8_t> bytes, const std::optional<PixelSize>& shownAt) {
    // The signature, then the IHDR chunk: length, type, width, height.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return {nullptr, "damaged PNG header"};
    const std::uint32_t width = bigEndian32(bytes.data() + 16);
    const std::uint32_t height = bigEndian32(bytes.data() + 20);
    if (!withinLimits(width, height)) return {nullptr, tooLarge(width, height)};
    ByteCursor cursor{bytes};
    CairoSurface surface(cairo_image_surface_create_from_png_stream(readPngBytes, &cursor));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return {nullptr, std::string("damaged PNG: ") + cairo_status_to_string(cairo_surface_status(surface.get()))};
    }
    const PixelSize size =
        coverSize(cairo_image_surface_get_width(surface.get()), cairo_image_surface_get_height(surface.get()), shownAt);
    return {asArgb32(std::move(surface), size), {}};
}

struct JpegError {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool tooManyScans;
};

JpegError& jpegErrorOf(j_common_ptr info) { return *reinterpret_cast<JpegError*>(info->err); }

[[noreturn]] void onJpegError(j_common_ptr info) {
    JpegError& error = jpegErrorOf(info);
    (*info->err->format_message)(info, error.message);
    std::longjmp(error.jump, 1);
}

// A warning (level -1) means the picture would be refused as damaged once
// decoded: stop at the first, so that a file of scans out of order costs one
// scan rather than all of them. Other levels are trace output.
void onJpegMessage(j_common_ptr info, int level) {
    if (level < 0) onJpegError(info);
}

// Called between the rows the library takes in, including while it gathers
// the scans of a progressive file, so the limit holds before the work.
void onJpegProgress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaxJpegScans) return;
    JpegError& error = jpegErrorOf(info);
    error.tooManyScans = true;
    std::longjmp(error.jump, 1);
}

enum class JpegOutcome { decoded, damaged, tooLarge, tooManyScans };

/// libjpeg scales by eighths inside its inverse DCT, so a smaller output
/// costs less work as well as less memory: the smallest that covers the view.
void scaleToCover(jpeg_decompress_struct& info, PixelSize shown) {
    const JDIMENSION width = std::min(static_cast<JDIMENSION>(shown.width), info.image_width);
    const JDIMENSION height = std::min(static_cast<JDIMENSION>(shown.height), info.image_height);
    info.scale_denom = 8;
    for (info.scale_num = 1; info.scale_num < info.scale_denom; ++info.scale_num) {
        jpeg_calc_output_dimensions(&info);
        if (info.output_width >= width && info.output_height >= height) return;
    }
}

/// Plain C state only between setjmp and longjmp: no destructor may be
/// skipped by the jump.
JpegOutcome readJpeg(std::span<const std::uint8_t> bytes, const std::optional<PixelSize>& shownAt,
                     cairo_surface_t** out, JpegError& error, JDIMENSION* width, JDIMENSION* height) {
    jpeg_decompress_struct info;
    cairo_surface_t* volatile surface = nullptr;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.emit_message = onJpegMessage;
    error.progress.progress_monitor = onJpegProgress;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        return error.tooManyScans ? JpegOutcome::tooManyScans : JpegOutcome::damaged;
    }
    jpeg_create_decompress(&info);
    info.progress = &error.progress;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    *width = info.image_width;
    *height = info.image_height;
    if (!withinLimits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return JpegOutcome::tooLarge;
    }
    // The byte order of a native-endian ARGB32 pixel.
    info.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    if (hasArea(shownAt)) scaleToCover(info, *shownAt);
    jpeg_start_decompress(&info);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(info.output_width),
                                         static_cast<int>(info.output_height));
    unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data) {
        std::strcpy(error.message, "out of memory");
        jpeg_destroy_decompress(&info);
        cairo_surface_destroy(surface);
        return JpegOutcome::damaged;
    }
    const int stride = cairo_image_surface_get_stride(surface);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = data + static_cast<std::ptrdiff_t>(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    cairo_surface_mark_dirty(surface);
    *out = surface;
    return JpegOutcome::decoded;
}

DecodedBitmap decodeJpeg(std::span<const std::uint8_t> bytes, const std::optional<PixelSize>& shownAt) {
    JpegError error{};
    cairo_surface_t* surface = nullptr;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    switch (readJpeg(bytes, shownAt, &surface, error, &width, &height)) {
        case JpegOutcome::decoded: return {CairoSurface(surface), {}};
        case JpegOutcome::tooLarge: return {nullptr, tooLarge(width, height)};
        case JpegOutcome::tooManyScans:
            return {nullptr, "JPEG of more than " + std::to_string(kMaxJpegScans) + " scans refused"};
        case JpegOutcome::damaged: break;
    }
    return {nullptr, std::string("damaged JPEG: ") + error.message};
}

}  // namespace

DecodedBitmap decodeImage(std::span<const std::uint8_t> bytes, std::optional<PixelSize> shownAt) {
    if (bytes.size() >= sizeof kPngSignature && std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0) {
        return decodePng(bytes, shownAt);
    }
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return decodeJpeg(bytes, shownAt);
    return {nullptr, "neither PNG nor JPEG data"};
}

}  // namespace plat
