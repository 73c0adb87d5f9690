/*
 * Checks the zlib wrappers against Python's zlib, so that a mistake shared by both directions
 * cannot hide. Data travels through files in a temporary directory: Python packs and the library
 * unpacks, then the reverse. The second test gives the wrappers too little room, half a source and
 * bytes that are not zlib, and looks at the length each failure leaves behind.
 */
#include "engine/net/common/Zlib.h"

#include "support/Files.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs Python's zlib over a file: "compress" or "decompress" from `in` to `out`.
bool PythonZlib(const std::string& operation, const std::filesystem::path& in, const std::filesystem::path& out) {
    // With "-c" the script's own arguments start at index 1: the operation, the input path, the
    // output path.
    const std::string script =
        "import sys, zlib\n"
        "data = open(sys.argv[2], 'rb').read()\n"
        "result = zlib.compress(data, 9) if sys.argv[1] == 'compress' else zlib.decompress(data)\n"
        "open(sys.argv[3], 'wb').write(result)\n";
    // A Python exception, such as one for damaged data, ends the process with a code other than 0
    // and so returns false.
    return test::runProcess({"python3", "-c", script, operation, in.string(), out.string()}).exitCode == 0;
}

Bytes ServerListLikeText() {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "44:" + std::to_string(i) + ".example|10.0." + std::to_string(i % 256) + ".1,";
    return Bytes(text.begin(), text.end());
}

TEST(ZlibTest, InflatesWhatPythonDeflatedAndTheReverse) {
    test::TempDir dir;
    const Bytes plain = ServerListLikeText();
    test::writeFileBytes(dir / "plain", plain);
    ASSERT_TRUE(PythonZlib("compress", dir / "plain", dir / "packed"));
    const Bytes packed = test::readFileBytes(dir / "packed");

    Bytes out(plain.size());
    // The length goes in as the room available and comes back as the bytes written. Room for
    // exactly the plain size is enough.
    std::int32_t length = static_cast<std::int32_t>(out.size());
    ASSERT_TRUE(common::ZlibInflate(packed.data(), static_cast<std::uint32_t>(packed.size()), out.data(), length));
    EXPECT_EQ(length, static_cast<std::int32_t>(plain.size()));
    EXPECT_EQ(out, plain);

    // The 64 extra bytes leave space for the format's header and checksum.
    Bytes ours(plain.size() + 64);
    length = static_cast<std::int32_t>(ours.size());
    ASSERT_TRUE(common::ZlibDeflate(plain.data(), static_cast<std::uint32_t>(plain.size()), ours.data(), length));
    // Drops the unused tail, which would otherwise end up in the file given to Python.
    ours.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(ours[0], 0x78) << "zlib format";
    EXPECT_EQ(ours[1], 0xDA) << "level 9";
    test::writeFileBytes(dir / "ours", ours);
    ASSERT_TRUE(PythonZlib("decompress", dir / "ours", dir / "back"));
    EXPECT_EQ(test::readFileBytes(dir / "back"), plain);
}

TEST(ZlibTest, ShortDestinationsCutSourcesAndGarbage) {
    const Bytes plain = ServerListLikeText();
    Bytes packed(plain.size() + 64);
    std::int32_t packedLength = static_cast<std::int32_t>(packed.size());
    ASSERT_TRUE(
        common::ZlibDeflate(plain.data(), static_cast<std::uint32_t>(plain.size()), packed.data(), packedLength));

    Bytes small(16);
    std::int32_t length = 16;
    EXPECT_FALSE(common::ZlibDeflate(plain.data(), static_cast<std::uint32_t>(plain.size()), small.data(), length));
    EXPECT_EQ(length, -1) << "deflate into a small buffer";

    // One byte short is the tightest case: nearly all of the output fits, and it must still be
    // reported as a failure.
    Bytes out(plain.size() - 1);
    length = static_cast<std::int32_t>(out.size());
    EXPECT_FALSE(common::ZlibInflate(packed.data(), static_cast<std::uint32_t>(packedLength), out.data(), length));
    EXPECT_EQ(length, -1) << "inflate into a small buffer";

    // Full room again, so that the cut source is the only reason left for the next failure.
    out.resize(plain.size());
    length = static_cast<std::int32_t>(out.size());
    EXPECT_FALSE(common::ZlibInflate(packed.data(), static_cast<std::uint32_t>(packedLength / 2), out.data(), length));
    EXPECT_EQ(length, -1) << "a cut source has not ended";

    // A zlib header read as a 16-bit number must be a multiple of 31. 0x5555 is 21845, which
    // leaves 21, so the data is refused at the start.
    const Bytes garbage(100, 0x55);
    length = static_cast<std::int32_t>(out.size());
    EXPECT_FALSE(common::ZlibInflate(garbage.data(), 100, out.data(), length));
    // Unlike the -1 for too little room or a cut source, damaged data leaves the length as passed
    // in, so callers must go by the return value.
    EXPECT_EQ(length, static_cast<std::int32_t>(out.size())) << "an error leaves the length";
}

}  // namespace
