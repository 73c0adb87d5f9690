/*
 * Checks the decoding of PNG and JPEG pictures through plat::Image against pixels that the ffmpeg
 * program decodes, against area means taken from a full-size picture, and against the text of the
 * reason given for a refusal. Inputs are written by ffmpeg into a temporary folder, patched or cut
 * short in memory, or built by the helpers for costly pictures. The last test holds a corpus of
 * seed files to what the decoder does, reading what to expect from each file's name. Tests that
 * use ffmpeg need that program to be runnable.
 */
#include "FfmpegImages.h"
#include "HostilePictures.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageDecoder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace plat {
// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// PixelSize; failed comparisons then print as 400 x 300 instead of raw bytes.
void PrintTo(const PixelSize& size, std::ostream* out) { *out << size.width << " x " << size.height; }
}  // namespace plat

namespace {

// The largest difference of any channel between our decode and ffmpeg's.
int worstChannelDifference(const plat::Image& image, const std::vector<std::uint8_t>& rgba) {
    int worst = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const unsigned ours = image.pixel(x, y);
            // Four bytes to a pixel in rows without padding: pixel (2, 1) of a picture 64 wide
            // starts at (64 + 2) * 4 = 264. The caller must have checked that the buffer holds the
            // whole picture.
            const std::uint8_t* theirs = &rgba[(static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4];
            // Our pixel is one number with alpha on top, then red, green and blue, whereas
            // ffmpeg's bytes run red, green, blue, alpha.
            const int channels[4][2] = {{static_cast<int>(ours >> 16 & 0xFF), theirs[0]},
                                        {static_cast<int>(ours >> 8 & 0xFF), theirs[1]},
                                        {static_cast<int>(ours & 0xFF), theirs[2]},
                                        {static_cast<int>(ours >> 24), theirs[3]}};
            for (const auto& [a, b] : channels) worst = std::max(worst, std::abs(a - b));
        }
    }
    return worst;
}

// Ends after the header chunk, with no pixel data and a checksum field of zeros, so a size refusal
// has to come from the header alone. The 8 and 6 mean eight bits a channel with red, green, blue
// and alpha.
std::vector<std::uint8_t> pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    bytes.insert(bytes.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return bytes;
}

// A real JPEG whose frame header claims another size.
std::vector<std::uint8_t> withJpegSize(std::vector<std::uint8_t> bytes, std::uint16_t width, std::uint16_t height) {
    // Looks for a baseline (0xC0) or progressive (0xC2) frame marker. After the marker come two
    // length bytes and one of precision, so height sits at 5 and 6 and width at 7 and 8. A height
    // of 20000 is written as 0x4E, 0x20. The loop's bound keeps the last of these writes inside
    // the data.
    for (std::size_t i = 2; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

class ImageDecodeTest : public ::testing::Test {
protected:
    // The resource folder outlives a single test, so the one in force when the fixture was built
    // is put back even when an assertion ends a test early.
    ~ImageDecodeTest() override { plat::setResourceFolder(previousResources); }

    test::TempDir dir;
    std::filesystem::path previousResources = plat::resourceFolder();
};

// PNG is lossless, so its tolerance is 0; JPEG decoders may round differently, hence 2 steps of
// 255.
TEST_F(ImageDecodeTest, PngMatchesFfmpegExactlyAndJpegWithinTwo) {
    struct Case {
        const char* file;
        const char* source;
        const char* pixelFormat;
        int tolerance;
    };
    for (const Case& c :
         {Case{"test.png", "testsrc=size=64x48", "", 0},
          Case{"alpha.png", "testsrc=size=16x16,format=rgba,colorchannelmixer=aa=1", "rgba", 0},
          Case{"flat.png", "color=c=0x3366CC:s=7x5", "", 0}, Case{"test.jpg", "testsrc=size=64x48", "", 2},
          Case{"flat.jpg", "color=c=0x3366CC:s=7x5", "", 2}}) {
        SCOPED_TRACE(c.file);
        const auto path = dir.path() / c.file;
        test::writeFfmpegImage(c.source, path, c.pixelFormat);
        std::string error;
        const auto image = plat::Image::fromFile(path, &error);
        ASSERT_TRUE(image) << error;
        const auto rgba = test::ffmpegRgba(path);
        // Has to stop the test on a mismatch, since the comparison indexes the buffer by the
        // image's own width and height.
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(image->pixelWidth() * image->pixelHeight() * 4));
        EXPECT_EQ(image->size(),
                  (plat::Size{static_cast<double>(image->pixelWidth()), static_cast<double>(image->pixelHeight())}));
        EXPECT_LE(worstChannelDifference(*image, rgba), c.tolerance);
    }
}

TEST_F(ImageDecodeTest, RefusesOversizedAndDamagedDataWithAReason) {
    const auto jpegPath = dir.path() / "small.jpg";
    test::writeFfmpegImage("testsrc=size=32x32", jpegPath);
    const auto jpeg = test::readFileBytes(jpegPath);
    const auto pngPath = dir.path() / "small.png";
    test::writeFfmpegImage("testsrc=size=32x32", pngPath);
    const auto png = test::readFileBytes(pngPath);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // Some sizes lie just past a limit: 16385 is one more than the longest side, and 4097 x 4096
    // is 16,781,312 pixels, 4096 more than 16,777,216. Cut files and bare signatures must instead
    // be called damaged, and data with no known signature neither PNG nor JPEG.
    const std::vector<Case> cases = {
        {"png wider than 16384", pngHeaderClaiming(16385, 1), "refused"},
        {"png of 4097 x 4096 (over 16 megapixels)", pngHeaderClaiming(4097, 4096), "refused"},
        {"png of zero width", pngHeaderClaiming(0, 10), "refused"},
        {"jpeg taller than 16384", withJpegSize(jpeg, 100, 20000), "refused"},
        {"jpeg of 60000 x 60000", withJpegSize(jpeg, 60000, 60000), "refused"},
        {"truncated png", {png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)}, "damaged PNG"},
        {"truncated jpeg", {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)}, "damaged JPEG"},
        {"png signature alone", {png.begin(), png.begin() + 8}, "damaged PNG"},
        {"jpeg start marker alone", {0xFF, 0xD8, 0xFF}, "damaged JPEG"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "neither"},
        {"nothing", {}, "neither"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(plat::Image::fromBytes(c.bytes, &error), nullptr) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(plat::Image::fromFile(dir.path() / "missing.png"), nullptr);
}

// Pictures made to cost minutes of work or half a gigabyte. The reason each
// gives shows where it stopped: at the header, at the first scan out of
// order, at the scan past the limit; not after a whole decode.
TEST_F(ImageDecodeTest, RefusesCostlyPicturesBeforeTheWork) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;  // none: decodes
    };
    // Must decode as it stands, which shows that the repeated scan, not the base picture, causes
    // the refusal in the second case.
    const auto progressive = test::progressiveJpeg(256, 256);
    // Limits are tried on both sides: 100 scans decode and 101 do not; 4096 x 4096, exactly
    // 16,777,216 pixels, decodes and one more column is refused. The 8192 x 8192 picture declares
    // 67,108,864.
    const std::vector<Case> cases = {
        {"progressive jpeg", progressive, nullptr},
        {"one scan sent 2000 times", test::withScanRepeated(progressive, 1, 2000),
         "damaged JPEG: Inconsistent progression"},
        {"100 valid scans", test::jpegOfScans(64, 64, plat::kMaxJpegScans), nullptr},
        {"101 valid scans", test::jpegOfScans(64, 64, plat::kMaxJpegScans + 1), "more than 100 scans refused"},
        {"png of 8192 x 8192 zero rows", test::pngOfZeroRows(8192, 8192), "8192 x 8192 pixels refused"},
        {"png of 4097 x 4096 zero rows", test::pngOfZeroRows(4097, 4096), "4097 x 4096 pixels refused"},
        {"png of 4096 x 4096 zero rows", test::pngOfZeroRows(4096, 4096), nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto image = plat::Image::fromBytes(c.bytes, &error);
        if (!c.reason) {
            EXPECT_TRUE(image) << c.name << ": " << error;
            continue;
        }
        EXPECT_EQ(image, nullptr) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// The mean colour of the block of `full` that one pixel of a `shown`-sized
// copy stands for, as 0xRRGGBB.
unsigned areaMean(const plat::Image& full, const plat::Image& shown, int x, int y) {
    // The half-open range of source pixels behind one shown pixel. From 1600 to 300, pixel 1
    // covers 1600 / 300 = 5 up to 3200 / 300 = 10. The second bound is held at least one above the
    // first, so the range is not empty and the later division has a count above zero.
    const auto bounds = [](int at, int shownSide, int fullSide) {
        return std::pair{at * fullSide / shownSide,
                         std::max((at + 1) * fullSide / shownSide, at * fullSide / shownSide + 1)};
    };
    const auto [x0, x1] = bounds(x, shown.pixelWidth(), full.pixelWidth());
    const auto [y0, y1] = bounds(y, shown.pixelHeight(), full.pixelHeight());
    unsigned sums[3] = {};
    for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
            const unsigned pixel = full.pixel(sx, sy);
            for (int c = 0; c < 3; ++c) sums[c] += pixel >> (16 - 8 * c) & 0xFF;
        }
    }
    const unsigned count = static_cast<unsigned>((x1 - x0) * (y1 - y0));
    // Adding half the count rounds to the nearest value: a sum of 10 over 4 pixels gives (10 + 2)
    // / 4 = 3, not 2.
    return (sums[0] + count / 2) / count << 16 | (sums[1] + count / 2) / count << 8 | (sums[2] + count / 2) / count;
}

int worstChannelDifference(unsigned a, unsigned b) {
    int worst = 0;
    for (int shift : {16, 8, 0})
        worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return worst;
}

// JPEG comes out at the smallest eighth that still covers the view, PNG at
// exactly the size that covers it; both look like the full picture scaled.
TEST_F(ImageDecodeTest, DecodesForTheShownSizeNoLargerThanNeeded) {
    const char* gradient = "gradients=s=1600x1200:nb_colors=2:c0=0xFF2000:c1=0x0040FF:x0=0:y0=0:x1=1599:y1=1199";
    test::writeFfmpegImage(gradient, dir.path() / "gradient.jpg");
    test::writeFfmpegImage(gradient, dir.path() / "gradient.png");
    struct Case {
        const char* file;
        plat::PixelSize shown;
        plat::PixelSize expected;
    };
    // The PNG sizes round up so that the view stays covered: 1000 high needs 1000 * 1600 / 1200 =
    // 1333.3 columns, so 1334. Where width decides, 300 gives 300 * 1200 / 1600 = 225 exactly.
    for (const Case& c : {
             Case{"gradient.jpg", {300, 200}, {400, 300}},      // 2/8; 1/8 is 200 x 150
             Case{"gradient.jpg", {1000, 10}, {1000, 750}},     // 5/8; 4/8 is 800 wide
             Case{"gradient.jpg", {10, 1000}, {1400, 1050}},    // 7/8; 6/8 is 900 high
             Case{"gradient.jpg", {2000, 2000}, {1600, 1200}},  // never enlarged
             Case{"gradient.jpg", {0, 0}, {1600, 1200}},        // not known yet
             Case{"gradient.png", {300, 200}, {300, 225}},
             Case{"gradient.png", {10, 1000}, {1334, 1000}},
             Case{"gradient.png", {1600, 1}, {1600, 1200}},
             Case{"gradient.png", {0, 0}, {1600, 1200}},
         }) {
        SCOPED_TRACE(std::string(c.file) + " for " + std::to_string(c.shown.width) + " x " +
                     std::to_string(c.shown.height));
        const auto bytes = test::readFileBytes(dir.path() / c.file);
        std::string error;
        const auto shown = plat::Image::fromBytes(bytes, &error, c.shown);
        ASSERT_TRUE(shown) << error;
        EXPECT_EQ((plat::PixelSize{shown->pixelWidth(), shown->pixelHeight()}), c.expected);
        EXPECT_EQ(shown->size(),
                  (plat::Size{static_cast<double>(c.expected.width), static_cast<double>(c.expected.height)}));
        const auto full = plat::Image::fromBytes(bytes);
        ASSERT_TRUE(full);
        // Seven points from the bottom-left corner to the top-right, both corners included. At 400
        // x 300 the middle one, i = 3, is x = 399 * 3 / 6 = 199 and y = 299 * 3 / 6 = 149.
        for (int i = 0; i <= 6; ++i) {
            const int x = (shown->pixelWidth() - 1) * i / 6;
            const int y = (shown->pixelHeight() - 1) * (6 - i) / 6;
            EXPECT_LE(worstChannelDifference(shown->pixel(x, y) & 0xFFFFFF, areaMean(*full, *shown, x, y)), 6)
                << "at " << x << ", " << y;
            EXPECT_EQ(shown->pixel(x, y) >> 24, 0xFFu);
        }
    }
}

// Each pixel of a picture scaled far down is the mean of the block it
// stands for, not of whichever source pixels a sparse sampling hits.
TEST_F(ImageDecodeTest, PngScaledFarDownAveragesFineDetail) {
    struct Case {
        int square;  // side of the checkerboard's squares
        int shownSide;
    };
    // The second, 64 source pixels to one, is more than one pass of the filter takes.
    for (const Case& c : {Case{1, 128}, Case{24, 16}}) {
        SCOPED_TRACE("squares of " + std::to_string(c.square) + " for " + std::to_string(c.shownSide));
        // A fine checkerboard is the hard case for sampling. With squares of 1 shown at 128, each
        // pixel covers 8 x 8 sources, 32 of them white: (32 * 255 + 32) / 64 = 128. A decoder that
        // picked single source pixels would give 0 or 255, far outside the limit of 8.
        plat::Image board({1024, 1024}, 1);
        std::uint8_t* pixels = board.data();
        for (int y = 0; y < 1024; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * board.stride());
            for (int x = 0; x < 1024; ++x) row[x] = (x / c.square + y / c.square) % 2 ? 0xFFFFFFFF : 0xFF000000;
        }
        board.markDirty();
        ASSERT_TRUE(board.writePng(dir.path() / "board.png"));
        const auto shown = plat::Image::fromBytes(test::readFileBytes(dir.path() / "board.png"), nullptr,
                                                  plat::PixelSize{c.shownSide, c.shownSide});
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->pixelWidth(), c.shownSide);
        int worst = 0;
        for (int y = 0; y < c.shownSide; ++y) {
            for (int x = 0; x < c.shownSide; ++x) {
                worst = std::max(worst,
                                 worstChannelDifference(shown->pixel(x, y) & 0xFFFFFF, areaMean(board, *shown, x, y)));
            }
        }
        EXPECT_LE(worst, 8);
    }
}

TEST_F(ImageDecodeTest, WrittenPngReadsBackAndNamedImagesAreShared) {
    plat::Image image({3, 2}, 1);
    std::uint8_t* pixels = image.data();
    reinterpret_cast<std::uint32_t*>(pixels)[0] = 0xFF00FF00;                   // opaque green
    // Stored pixels are premultiplied: red 0x40 under alpha 0x80 is 64 * 255 / 128 = 127.5 once
    // divided out, which pixel() is expected to report below as 0x80. The [2] on the second row is
    // pixel (2, 1).
    reinterpret_cast<std::uint32_t*>(pixels + image.stride())[2] = 0x80400000;  // half red
    image.markDirty();
    plat::setResourceFolder(dir.path());
    ASSERT_TRUE(image.writePng(dir.path() / "dot.png"));

    const auto named = plat::Image::named("dot");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(named->pixel(2, 1), 0x80800000u);
    EXPECT_EQ(named->pixel(1, 0), 0u);
    EXPECT_EQ(plat::Image::named("dot"), named);
    EXPECT_EQ(plat::Image::named("absent"), nullptr);

    // The same name in another resource folder is that folder's picture,
    // and a picture missing at first is found once it is there.
    const test::TempDir other;
    plat::setResourceFolder(other.path());
    // Asked for before the file exists, so this lookup must not leave behind a remembered failure
    // that hides the picture written next.
    EXPECT_EQ(plat::Image::named("dot"), nullptr);
    ASSERT_TRUE(plat::Image({5, 5}, 1).writePng(other.path() / "dot.png"));
    const auto second = plat::Image::named("dot");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pixelWidth(), 5);
    plat::setResourceFolder(dir.path());
    EXPECT_EQ(plat::Image::named("dot"), named);
}

}  // namespace

namespace {

// The seed corpus of ImageDecodeFuzz: small pictures that ffmpeg writes, a
// truncated one, one whose header claims too much, and small cases of the
// costly ones: a scan repeated, scans past the limit, a few kilobytes of
// zero rows that declare 64 megapixels. PLIMO_WRITE_FUZZ_SEEDS=1
// writes them anew; the committed ones must decode, or be refused, as named.
TEST_F(ImageDecodeTest, FuzzSeedsDecodeAsNamed) {
    const auto corpus = std::filesystem::path(PLATFORM_TEST_DIR) / ".." / ".." / "fuzz" / "corpus" / "ImageDecodeFuzz";
    const char* write = std::getenv("PLIMO_WRITE_FUZZ_SEEDS");
    // Only the exact value 1 rewrites the corpus; otherwise the stored files are read as they are,
    // so a normal run leaves them unchanged.
    if (write && std::string_view(write) == "1") {
        std::filesystem::create_directories(corpus);
        test::writeFfmpegImage("testsrc=size=16x12", corpus / "good.png");
        test::writeFfmpegImage("testsrc=size=16x12", corpus / "good.jpg");
        test::writeFfmpegImage("testsrc=size=16x12,format=gray", corpus / "good-gray.jpg", "gray");
        const auto jpeg = test::readFileBytes(corpus / "good.jpg");
        test::writeFileBytes(corpus / "bad-truncated.jpg", std::span(jpeg).first(jpeg.size() * 2 / 3));
        const auto png = test::readFileBytes(corpus / "good.png");
        test::writeFileBytes(corpus / "bad-truncated.png", std::span(png).first(png.size() * 2 / 3));
        test::writeFileBytes(corpus / "bad-huge.png", pngHeaderClaiming(20000, 20000));
        test::writeFileBytes(corpus / "bad-huge.jpg", withJpegSize(jpeg, 40000, 40000));
        test::writeFileBytes(corpus / "good-progressive.jpg", test::progressiveJpeg(16, 16));
        test::writeFileBytes(corpus / "bad-repeated-scan.jpg",
                             test::withScanRepeated(test::progressiveJpeg(16, 16), 1, 50));
        test::writeFileBytes(corpus / "bad-many-scans.jpg", test::jpegOfScans(8, 8, plat::kMaxJpegScans + 1));
        test::writeFileBytes(corpus / "bad-huge-rows.png", test::pngOfZeroRows(8192, 8192));
    }
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        // The prefix of the name is the expectation: whatever does not start with good must be
        // refused, so a file added to the folder needs a fitting name.
        const bool good = name.starts_with("good");
        EXPECT_EQ(plat::Image::fromFile(entry.path()) != nullptr, good) << name;
        ++seeds;
    }
    // The block above writes 11 files; the lower bound stops an emptied folder from passing, yet
    // leaves room for more seeds.
    EXPECT_GE(seeds, 11);
}

}  // namespace
