/*
 * Builds JPEG and PNG files in memory that are small to send yet costly to decode. The JPEGs come
 * from libjpeg through one encoder, which takes either the standard progressive script or a scan
 * list made by the caller. Repeating a scan works on the finished bytes, by finding where each
 * scan ends and copying the stretch between two ends. The PNG is put together chunk by chunk, with
 * zlib supplying both the compressed rows and the checksums.
 */
#include "HostilePictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include <jpeglib.h>
#include <zlib.h>

namespace test {
namespace {

// An empty script picks libjpeg's standard progression. The script is borrowed by pointer, so it
// must stay alive until compression has finished.
std::vector<std::uint8_t> encodeGreyJpeg(int width, int height, const std::vector<jpeg_scan_info>& script) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and zero size libjpeg allocates the output itself with malloc and grows
    // it as needed, so the bytes are copied out and the buffer is released with std::free.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    if (script.empty()) {
        jpeg_simple_progression(&info);
    } else {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
    while (info.next_scanline < info.image_height) {
        // A sawtooth across both axes, so that every band of coefficients
        // has something to send.
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(x * 7 + info.next_scanline * 3);
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// The big-endian length counts its own two bytes but not the two of the marker, hence the extra 2
// where scanEnds steps over a segment. Bytes 0x00 0x11 give 17, a step of 19.
std::size_t segmentLength(const std::vector<std::uint8_t>& jpeg, std::size_t marker) {
    return std::size_t{jpeg[marker + 2]} << 8 | jpeg[marker + 3];
}

/// Where each scan's entropy-coded data ends: at the first marker that is
/// neither a stuffed zero nor a restart marker.
std::vector<std::size_t> scanEnds(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::size_t> ends;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xD9) {
        const bool startOfScan = jpeg[at + 1] == 0xDA;
        at += 2 + segmentLength(jpeg, at);
        if (!startOfScan) continue;
        while (at + 1 < jpeg.size() &&
               !(jpeg[at] == 0xFF && jpeg[at + 1] != 0x00 && (jpeg[at + 1] < 0xD0 || jpeg[at + 1] > 0xD7))) {
            ++at;
        }
        ends.push_back(at);
    }
    return ends;
}

// The length field covers the data alone, while the CRC covers type and data, so the type's
// position is kept to start the checksum there.
void appendChunk(std::vector<std::uint8_t>& png, std::string_view type, const std::vector<std::uint8_t>& data) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
}

void appendBigEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> progressiveJpeg(int width, int height) { return encodeGreyJpeg(width, height, {}); }

std::vector<std::uint8_t> jpegOfScans(int width, int height, int scans) {
    EXPECT_TRUE(scans >= DCTSIZE2 && scans <= 2 * DCTSIZE2) << scans;
    std::vector<jpeg_scan_info> script;
    // Coefficients first to all but their lowest bit, then that bit.
    for (int i = 0; i < scans; ++i) {
        // With 101 scans, 0 to 63 send coefficients 0 to 63 without their lowest bit, and 64 to
        // 100 send that bit for coefficients 0 to 36.
        const bool refinement = i >= DCTSIZE2;
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = 0;
        scan.Ss = scan.Se = i % DCTSIZE2;
        scan.Ah = refinement ? 1 : 0;
        scan.Al = refinement ? 0 : 1;
        script.push_back(scan);
    }
    return encodeGreyJpeg(width, height, script);
}

std::vector<std::uint8_t> withScanRepeated(const std::vector<std::uint8_t>& jpeg, std::size_t scan, std::size_t times) {
    const auto ends = scanEnds(jpeg);
    if (scan == 0 || scan >= ends.size()) {
        ADD_FAILURE() << "no scan " << scan << " after the first among " << ends.size();
        return jpeg;
    }
    const auto begin = jpeg.begin() + static_cast<std::ptrdiff_t>(ends[scan - 1]);
    const auto end = jpeg.begin() + static_cast<std::ptrdiff_t>(ends[scan]);
    std::vector<std::uint8_t> repeated(jpeg.begin(), end);
    // Starts at 1 because the first part already holds the scan once; a count of 0 or 1 returns
    // the file unchanged.
    for (std::size_t i = 1; i < times; ++i) repeated.insert(repeated.end(), begin, end);
    repeated.insert(repeated.end(), end, jpeg.end());
    return repeated;
}

std::vector<std::uint8_t> pngOfZeroRows(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    appendBigEndian32(header, width);
    appendBigEndian32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // 1-bit grey, no interlace
    appendChunk(png, "IHDR", header);

    // Each row: filter type 0, then width bits of zero.
    std::vector<std::uint8_t> row(1 + (width + 7) / 8, 0);
    std::vector<std::uint8_t> compressed(64 * 1024);
    std::vector<std::uint8_t> data;
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    // The extra pass at y == height feeds no input and only asks deflate to finish. One row is
    // reused for the whole picture, so memory grows with the compressed size, not the declared
    // one.
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate is called again; the last
        // pass also goes on until zlib reports the end of the stream.
        do {
            stream.next_out = compressed.data();
            stream.avail_out = static_cast<uInt>(compressed.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            data.insert(data.end(), compressed.data(), stream.next_out);
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace test
