#include "FfmpegImages.h"
#include "HostilePictures.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageDecoder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The largest difference of any channel between our decode and ffmpeg's.
int worstChannelDifference(const plat::Image& image, const std::vector<std::uint8_t>& rgba) {
    int worst = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const unsigned ours = image.pixel(x, y);
            const std::uint8_t* theirs = &rgba[(static_cast<std::size_t>(y) * image.pixelWidth() + x) * 4];
            const int channels[4][2] = {{static_cast<int>(ours >> 16 & 0xFF), theirs[0]},
                                        {static_cast<int>(ours >> 8 & 0xFF), theirs[1]},
                                        {static_cast<int>(ours & 0xFF), theirs[2]},
                                        {static_cast<int>(ours >> 24), theirs[3]}};
            for (const auto& [a, b] : channels) worst = std::max(worst, std::abs(a - b));
        }
    }
    return worst;
}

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
    ~ImageDecodeTest() override { plat::setResourceFolder(previousResources); }

    test::TempDir dir;
    std::filesystem::path previousResources = plat::resourceFolder();
};

TEST_F(ImageDecodeTest, PngMatchesFfmpegExactlyAndJpegWithinTwo) {
    struct Case {
        const char* file;
        const char* source;
        const char* pixelFormat;
        int tolerance;
    };
    for (const Case& c : {Case{"test.png", "testsrc=size=64x48", "", 0},
                          Case{"alpha.png", "testsrc=size=16x16,format=rgba,colorchannelmixer=aa=1", "rgba", 0},
                          Case{"flat.png", "color=c=0x3366CC:s=7x5", "", 0},
                          Case{"test.jpg", "testsrc=size=64x48", "", 2},
                          Case{"flat.jpg", "color=c=0x3366CC:s=7x5", "", 2}}) {
        SCOPED_TRACE(c.file);
        const auto path = dir.path() / c.file;
        test::writeFfmpegImage(c.source, path, c.pixelFormat);
        std::string error;
        const auto image = plat::Image::fromFile(path, &error);
        ASSERT_TRUE(image) << error;
        const auto rgba = test::ffmpegRgba(path);
        ASSERT_EQ(rgba.size(), static_cast<std::size_t>(image->pixelWidth() * image->pixelHeight() * 4));
        EXPECT_EQ(image->size(), (plat::Size{static_cast<double>(image->pixelWidth()),
                                             static_cast<double>(image->pixelHeight())}));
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
    const auto progressive = test::progressiveJpeg(256, 256);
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

TEST_F(ImageDecodeTest, WrittenPngReadsBackAndNamedImagesAreShared) {
    plat::Image image({3, 2}, 1);
    std::uint8_t* pixels = image.data();
    reinterpret_cast<std::uint32_t*>(pixels)[0] = 0xFF00FF00;                                  // opaque green
    reinterpret_cast<std::uint32_t*>(pixels + image.stride())[2] = 0x80400000;                 // half red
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
        const bool good = name.starts_with("good");
        EXPECT_EQ(plat::Image::fromFile(entry.path()) != nullptr, good) << name;
        ++seeds;
    }
    EXPECT_GE(seeds, 11);
}

}  // namespace
