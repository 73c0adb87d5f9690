/*
 * Checks the MD5 code along both of its paths: the one-call text function and the init, update,
 * final sequence on a context. Helpers turn a byte span into lowercase hex, once through that
 * sequence and once through OpenSSL, so results compare as plain strings. Fixed vectors come
 * first, then random splits of the same bytes, the state left after the final step, and a file
 * compared with outside tools. A context must be initialised before the first update and is used
 * up by the final step.
 */
#include "foundation/crypto/Md5.h"

#include "ToolOracle.h"
#include "foundation/crypto/HexText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>

namespace {

// Feeds the listed chunks in order and the remainder in one last update; an empty list therefore
// means a single update with everything. The chunks must not add up to more than the span, because
// the unsigned subtraction for the remainder would wrap.
std::string threeStepDigest(std::span<const std::uint8_t> bytes, const std::vector<std::size_t>& chunks) {
    md5_context context;
    md5_init(context);
    std::size_t offset = 0;
    for (const std::size_t chunk : chunks) {
        md5_update(context, bytes.data() + offset, chunk);
        offset += chunk;
    }
    // When the chunks already cover the input this is an update of length zero, which must leave
    // the digest unchanged.
    md5_update(context, bytes.data() + offset, bytes.size() - offset);
    md5_digest digest;
    md5_final(digest, context);
    return lowerHex(digest);
}

std::string opensslDigest(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // OpenSSL writes the real digest length, 16 bytes for MD5, so only that part of the larger
    // buffer is turned into hex.
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr), 1);
    return lowerHex(std::span(digest, length));
}

}  // namespace

TEST(Md5, Rfc1321Suite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(md5(text), digest) << text;
        EXPECT_EQ(threeStepDigest(test::bytesOf(text), {}), digest) << text;
    }
}

TEST(Md5, AnyChunkingGivesTheDigestOfOneCallAndOfOpenSsl) {
    std::mt19937 engine(7);
    // Lengths around the padding boundaries (55/56, 63/64, 119/120) and larger.
    for (const std::size_t size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4096, 70001}) {
        // The size doubles as the seed, so a failing length can be repeated with the same bytes.
        const plat::Bytes bytes = test::randomBytes(size, static_cast<std::uint32_t>(size));
        const std::string expected = opensslDigest(bytes);
        EXPECT_EQ(threeStepDigest(bytes, {}), expected) << size;
        for (int round = 0; round < 20; ++round) {
            std::vector<std::size_t> chunks;
            std::size_t left = size;
            while (left > 0) {
                // A draw may be 0, which puts empty updates in the middle of the stream, and up to
                // 150, which can span more than two 64-byte blocks. It is capped at what is left,
                // so the subtraction below cannot wrap.
                std::uniform_int_distribution<std::size_t> chunk(0, std::min<std::size_t>(left, 150));
                chunks.push_back(chunk(engine));
                left -= chunks.back();
            }
            EXPECT_EQ(threeStepDigest(bytes, chunks), expected) << size << " round " << round;
        }
    }
}

TEST(Md5, FinalWipesTheContext) {
    md5_context context;
    md5_init(context);
    md5_update(context, "some secret text", 16);
    md5_digest digest;
    md5_final(digest, context);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&context);
    EXPECT_TRUE(std::all_of(raw, raw + sizeof context, [](std::uint8_t b) { return b == 0; }));
}

TEST(Md5, TextStopsAtTheFirstZeroByte) {
    // The explicit length 7 keeps the zero byte and the tail inside the string; without it the
    // constructor itself would stop at "abc" and the test would prove nothing.
    EXPECT_EQ(md5(std::string("abc\0def", 7)), md5("abc"));
    EXPECT_EQ(md5(std::string("\0abc", 4)), md5(""));
    EXPECT_EQ(md5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
}

TEST(Md5, FileDigestMatchesMd5sumAndPython) {
    // A file hashed in 64 KiB pieces, the way cached files are checked.
    const test::TempDir dir;
    const auto path = dir / "song.bin";
    // This makes 197842 bytes, so the loop runs four times: three full pieces of 65536 and a last
    // one of 1234.
    const plat::Bytes bytes = test::randomBytes(3 * 65536 + 1234, 42);
    test::writeFileBytes(path, bytes);

    md5_context context;
    md5_init(context);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 65536) {
        md5_update(context, bytes.data() + offset, std::min<std::size_t>(65536, bytes.size() - offset));
    }
    md5_digest digest;
    md5_final(digest, context);
    const std::string ours = lowerHex(digest);

    const auto md5sum = test::toolLine({"md5sum", path.string()});
    ASSERT_TRUE(md5sum);
    // md5sum prints the file name after the digest; the 32 hex digits come first.
    EXPECT_EQ(ours, md5sum->substr(0, 32));
    const auto python = test::toolLine(
        {"python3", "-c", "import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest())",
         path.string()});
    ASSERT_TRUE(python);
    EXPECT_EQ(ours, *python);
}
