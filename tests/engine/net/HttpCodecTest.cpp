/*
 * Exercises the HTTP codec on buffers in memory, with no connection involved. Request and response
 * heads are filled by Apply or by hand, serialised into a TStreamBuffer and compared as text,
 * while chunked input goes through TChunkedDecoder in different piece sizes. Frame and LegacyBody
 * build the binary packets that FrameDecode must accept or refuse, and TakeMessageBody is then
 * given the same packets behind a parsed request head or as hex in its query. Python is run once,
 * as the reference for date texts.
 */
#include "engine/net/common/FrameCheck.h"
#include "engine/net/common/Hex.h"
#include "engine/net/http/FrameDecode.h"
#include "engine/net/http/HttpMessageBody.h"
#include "engine/net/http/TChunkedDecoder.h"
#include "engine/net/http/THttpRequestHead.h"
#include "engine/net/http/THttpResponseHead.h"
#include "engine/net/http/TStreamBuffer.h"

#include "support/Process.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace communicate::detail;

std::string Text(const TStreamBuffer& buffer) { return {reinterpret_cast<const char*>(buffer.Data()), buffer.Size()}; }

std::vector<std::uint8_t> Vec(const std::string& text) { return {text.begin(), text.end()}; }

TEST(StreamBuffer, GrowsInStepsAndNeverShrinks) {
    TStreamBuffer buffer;
    // Capacity comes in steps: a request for 1 byte gives 1024, and the 1500 bytes appended below
    // no longer fit that and give 2048.
    buffer.Reserve(1);
    EXPECT_EQ(buffer.Capacity(), 1024u);
    const std::string text(1500, 'a');
    buffer.Append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(buffer.Capacity(), 2048u);
    buffer.Erase(10, 1000);
    EXPECT_EQ(buffer.Size(), 500u);
    // The arguments are a position and a count. Only one byte lies at or after 499, so the count
    // of 100 is cut to 1 and 499 bytes remain.
    buffer.Erase(499, 100);
    EXPECT_EQ(buffer.Size(), 499u);
    // Reset drops the contents but keeps the memory, so a buffer used again need not grow again.
    buffer.Reset();
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(buffer.Capacity(), 2048u);
}

TEST(RequestHead, SerialisesStandardLinesInFixedOrderThenExtras) {
    THttpRequestHead head;
    head.path = "/x";
    // Given in reverse of the written order, with mixed case.
    head.Apply({{"user-agent", "UA"},
                {"X-First", "1"},
                {"Proxy-Authorization", "Basic YTo="},
                {"HOST", "h:8080"},
                {"Content-Length", "12"},
                {"content-type", "*/*"},
                {"Proxy-Connection", "keep-alive"},
                {"connection", "close"},
                {"X-Second", "2"}});
    TStreamBuffer out;
    ASSERT_TRUE(head.Serialise(out));
    // Names match in any case and are written in the codec's own spelling, as HOST becoming Host
    // shows. Names it has no field for follow the standard lines, in the order given and spelled
    // as given.
    EXPECT_EQ(Text(out),
              "GET /x HTTP/1.1\r\nConnection: close\r\nProxy-Connection: keep-alive\r\nContent-Type: */*\r\n"
              "Content-Length: 12\r\nHost: h:8080\r\nProxy-Authorization: Basic YTo=\r\nUser-Agent: UA\r\n"
              "X-First: 1\r\nX-Second: 2\r\n\r\n");
}

TEST(RequestHead, MethodsVersionsAndLineCut) {
    struct Case {
        std::int32_t method;
        std::int32_t version;
        std::string start;
    };
    // Version 1 writes HTTP/1.1 and 0 writes HTTP/1.0. Version 2 writes no version but keeps the
    // space after the path, and the out-of-range 7 falls back to HTTP/1.0. Method 3 is not known,
    // so an empty start marks a case that must fail.
    for (const Case& c :
         {Case{THttpRequestHead::kPost, 0, "POST / HTTP/1.0\r\n"},
          Case{THttpRequestHead::kConnect, 1, "CONNECT / HTTP/1.1\r\n"}, Case{THttpRequestHead::kGet, 2, "GET / \r\n"},
          Case{THttpRequestHead::kGet, 7, "GET / HTTP/1.0\r\n"}, Case{3, 1, ""}}) {
        THttpRequestHead head;
        head.path = "/";
        head.method = c.method;
        head.versionIndex = c.version;
        TStreamBuffer out;
        EXPECT_EQ(head.Serialise(out), !c.start.empty());
        EXPECT_EQ(Text(out).substr(0, c.start.size()), c.start);
        if (c.start.empty()) {
            // A refused head must leave the buffer untouched, or half a request could go out with
            // whatever is queued next.
            EXPECT_TRUE(out.Empty());
        }
    }
    THttpRequestHead head;
    head.userAgent = std::string(3000, 'u');
    TStreamBuffer out;
    ASSERT_TRUE(head.Serialise(out));
    // A header line is cut to 2047 characters before its CRLF. The name, colon and space take 12,
    // so 2035 of the 3000 characters survive, and the line end is still written.
    EXPECT_NE(Text(out).find("\r\n" + std::string("User-Agent: ") + std::string(2047 - 12, 'u') + "\r\n"),
              std::string::npos);
}

TEST(ResponseHead, AppliesFieldsAndWritesStatusLineAndExpires) {
    THttpResponseHead head;
    head.status = 200;
    head.reason = "OK";
    head.contentLength = 10;
    // Response-Code and response-text are not header lines: they replace the status 200 and the
    // reason OK set above. Content-Length comes from the contentLength member, and Expires is
    // turned from a tick count into a date.
    head.Apply({{"Response-Code", "206"},
                {"response-text", "Partial Content"},
                {"Expires", "7841117770000000"},
                {"Content-Type", "video/mp4"},
                {"connection", "keep-alive"},
                {"X-Cache", "hit"}});
    TStreamBuffer out;
    ASSERT_TRUE(head.Serialise(out));
    EXPECT_EQ(Text(out),
              "HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\nConnection: keep-alive\r\n"
              "Expires: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Type: video/mp4\r\nX-Cache: hit\r\n\r\n");
    // Serialising again writes the same lines, not a second copy of them.
    TStreamBuffer again;
    ASSERT_TRUE(head.Serialise(again));
    EXPECT_EQ(Text(again), Text(out));

    THttpResponseHead longReason;
    longReason.reason = std::string(1000, 'r');
    TStreamBuffer cut;
    ASSERT_TRUE(longReason.Serialise(cut));
    // The status line is held to 511 characters, so the long reason is cut while the CRLF after it
    // stays in place.
    EXPECT_EQ(Text(cut).find("\r\n"), 511u);
}

TEST(ResponseHead, DatesMatchPythonsHttpDates) {
    // The values cover the epoch itself, an ordinary date, the leap days of 2000 and 2024, and the
    // last second of 2099.
    const std::int64_t seconds[] = {0, 784111777, 951782400, 1709164800, 4102444799};
    std::string script = "import email.utils\n";
    for (const std::int64_t s : seconds)
        script += "print(email.utils.formatdate(" + std::to_string(s) + ", usegmt=True))\n";
    const std::string expected = test::runProcess({"python3", "-c", script}).output;
    ASSERT_FALSE(expected.empty());
    std::string ours;
    // HttpDate takes ticks of 100 ns. Adding 9999999 puts each time one tick short of the next
    // second, so rounding up instead of dropping the fraction would give a different text from
    // Python's.
    for (const std::int64_t s : seconds) ours += HttpDate(s * 10'000'000 + 9'999'999) + "\n";
    EXPECT_EQ(ours, expected);
}

// A result of 0 means that more input is wanted, 1 that the last chunk was read, and 2 that the
// input is malformed. decoded holds the data delivered up to that point, also before an error, and
// rest the bytes the decoder did not use.
struct ChunkCase {
    const char* name;
    std::string input;
    std::int32_t result;
    std::string decoded;
    std::string rest;
};

class ChunkTable : public testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkTable, DecodesInPiecesOfAnySize) {
    const ChunkCase& c = GetParam();
    // Output pieces of 1 and 3 bytes, and input fed byte by byte, must give
    // what a single call gives.
    for (const std::size_t piece : {std::size_t{4096}, std::size_t{3}, std::size_t{1}}) {
        for (const bool bytewise : {false, true}) {
            SCOPED_TRACE(std::to_string(piece) + (bytewise ? " bytewise" : ""));
            TChunkedDecoder decoder;
            std::string decoded;
            std::int32_t result = TChunkedDecoder::kMore;
            // length goes in as the room in out and comes back as the bytes written. A completely
            // filled piece may mean that more is ready: with pieces of 3, hello gives hel first
            // and needs another call for lo. A short piece means the input is used up. The data is
            // appended before the result is looked at, so bytes decoded ahead of an error count
            // too.
            const auto decodeAll = [&] {
                for (;;) {
                    std::uint8_t out[4096];
                    std::size_t length = piece;
                    result = decoder.Decode(out, length);
                    decoded.append(reinterpret_cast<const char*>(out), length);
                    if (result != TChunkedDecoder::kMore || length < piece) return;
                }
            };
            const std::vector<std::uint8_t> bytes = Vec(c.input);
            if (bytewise) {
                // Feeding stops as soon as the decoder finishes or fails, so later bytes of the
                // input never reach it.
                for (std::size_t i = 0; i < bytes.size() && result == TChunkedDecoder::kMore; ++i) {
                    decoder.Feed(std::span(bytes).subspan(i, 1));
                    decodeAll();
                }
            } else {
                decoder.Feed(bytes);
                decodeAll();
            }
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(decoded, c.decoded);
            EXPECT_EQ(decoder.GetDecodedTotal(), static_cast<std::int64_t>(c.decoded.size()));
            // Fed byte by byte, the decoder has not seen the bytes after the stopping point, so
            // its rest can be compared only after a single feed.
            if (!bytewise) {
                const std::vector<std::uint8_t> rest = decoder.TakeRest();
                EXPECT_EQ(std::string(rest.begin(), rest.end()), c.rest);
            }
        }
    }
}

// The size A is hexadecimal 10 and its extension is skipped, so ten digits follow. 80000000 is
// 2147483648, one more than an int32 holds. On an error the rest starts where decoding stopped:
// badCrlfAfterData has delivered hello and leaves XY onwards, and trailerRejected has already used
// up the line with the 0. The 2000 digits without a line end are refused instead of awaited, which
// bounds the size line.
INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunkTable,
    testing::Values(
        ChunkCase{"simple", "5\r\nhello\r\n0\r\n\r\n", 1, "hello", ""},
        ChunkCase{"twoChunksAndNext", "3\r\nabc\r\nA;ext=1\r\n0123456789\r\n0\r\n\r\nHTTP", 1, "abc0123456789", "HTTP"},
        ChunkCase{"upperHex", "1F\r\n" + std::string(31, 'z') + "\r\n0\r\n\r\n", 1, std::string(31, 'z'), ""},
        ChunkCase{"notHex", "zz\r\nhello\r\n", 2, "", "zz\r\nhello\r\n"},
        ChunkCase{"badCrlfAfterData", "5\r\nhelloXY0\r\n\r\n", 2, "hello", "XY0\r\n\r\n"},
        ChunkCase{"crWithoutLf", "5\rXhello", 2, "", "5\rXhello"},
        ChunkCase{"negative", "-5\r\nhello\r\n", 2, "", "-5\r\nhello\r\n"},
        ChunkCase{"overInt32", "80000000\r\n", 2, "", "80000000\r\n"},
        ChunkCase{"trailerRejected", "0\r\nX: y\r\n\r\n", 2, "", "X: y\r\n\r\n"},
        ChunkCase{"endlessSizeLine", std::string(2000, '1'), 2, "", std::string(2000, '1')},
        ChunkCase{"unfinished", "5\r\nhel", 0, "hel", ""}),
    [](const testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

TEST(Chunked, EncodingRoundTrips) {
    TStreamBuffer out;
    const std::string data(300, 'q');
    AppendChunk(out, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    AppendLastChunk(out);
    // The size line is lower-case hexadecimal without padding: 300 is 1 * 256 + 2 * 16 + 12, so
    // 12c.
    EXPECT_EQ(Text(out).substr(0, 5), "12c\r\n");
    TChunkedDecoder decoder;
    decoder.Feed(out.Bytes());
    std::uint8_t decoded[400];
    // Room for 400 bytes is more than the 300 sent, so a single Decode can reach the last chunk
    // and return 1.
    std::size_t length = sizeof decoded;
    EXPECT_EQ(decoder.Decode(decoded, length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), length), data);
}

// Builds a 10-byte header, made of the kind, a zero byte, the length and the check, and puts the
// body behind it. Kinds other than 0 and 1 carry a check of 0. lengthDelta falsifies the length
// field alone: an 11-byte body with a delta of 1 claims 12. The body is a copy and is appended
// after the check is computed, so a change made to it on the way cannot reach the caller's
// payload.
std::vector<std::uint8_t> Frame(std::uint8_t kind, std::vector<std::uint8_t> body, std::int32_t lengthDelta = 0) {
    std::uint32_t check = 0;
    if (kind == 0) check = common::Crc32(body.data(), static_cast<std::int32_t>(body.size()));
    if (kind == 1) check = common::CrcScramble(body.data(), static_cast<std::int32_t>(body.size()));
    const std::uint32_t length = static_cast<std::uint32_t>(body.size()) + static_cast<std::uint32_t>(lengthDelta);
    std::vector<std::uint8_t> frame{kind, 0};
    // Both fields are written low byte first, so a length of 11 becomes 0B 00 00 00.
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(check >> (8 * i)));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

/// A legacy body: version byte, CRC of the data after it, then the data.
/// Decoding keeps the upper half of the CRC's place for a 16-bit version.
std::vector<std::uint8_t> LegacyBody(char version, const std::string& data) {
    std::vector<std::uint8_t> body(5 + data.size());
    body[0] = static_cast<std::uint8_t>(version);
    std::copy(data.begin(), data.end(), body.begin() + 5);
    const std::uint32_t crc = common::Crc32(body.data() + 5, static_cast<std::int32_t>(data.size()));
    for (int i = 0; i < 4; ++i) body[1 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return body;
}

TEST(Frames, DecodeEachKindAndRejectBadOnes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        bool accepted;
        std::uint8_t kind;
        std::vector<std::uint8_t> body;
    };
    const std::vector<std::uint8_t> payload = Vec("peer packet");
    std::vector<std::uint8_t> badCrc = Frame(0, payload);
    // One flipped bit in the last body byte leaves the stored check as it was, so only the
    // comparison of the two can notice it.
    badCrc.back() ^= 1;
    // The expected bodies start with the version as 16 bits, low byte first, and the data follows.
    // The version character 3 becomes 90 and 2 becomes 6.
    std::vector<std::uint8_t> legacy90 = Vec("Z");
    legacy90.insert(legacy90.begin(), {90, 0});
    std::vector<std::uint8_t> legacy6 = Vec("");
    legacy6.insert(legacy6.begin(), {6, 0});
    // legacy2Shortest has exactly the 5 bytes of version and CRC, the least that is accepted, and
    // legacyTooShort has 4. headerOnly ends before the 10-byte header is complete.
    const Case cases[] = {
        {"crc", Frame(0, payload), true, 0, payload},
        {"emptyCrc", Frame(0, {}), true, 0, {}},
        {"scrambled", Frame(1, payload), true, 1, payload},
        {"legacy3", Frame(50, LegacyBody('3', "Z")), true, 50, legacy90},
        {"legacy2Shortest", Frame(50, LegacyBody('2', "")), true, 50, legacy6},
        {"legacyTooShort", Frame(50, {'3', 0xFF, 0xFF, 0xFF}), false, 0, {}},
        {"legacyBadVersion", Frame(50, LegacyBody('4', "Z")), false, 0, {}},
        {"badCrc", badCrc, false, 0, {}},
        {"lengthTooLong", Frame(0, payload, 1), false, 0, {}},
        {"lengthTooShort", Frame(0, payload, -1), false, 0, {}},
        {"unknownKind", Frame(7, payload), false, 0, {}},
        {"headerOnly", {0, 0, 0, 0}, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No accepted case expects 0xEE, so a decoder that leaves kind unset is found out.
        std::uint8_t kind = 0xEE;
        std::vector<std::uint8_t> body;
        ASSERT_EQ(FrameDecode(c.frame, kind, body), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(body, c.body);
    }
}

TEST(MessageBody, FramedPlainAndQueryBodies) {
    THttpHead post;
    // The declared length of 21 is the 10-byte frame header plus the 11 bytes of the payload.
    ASSERT_EQ(post.Feed(Vec("POST /p HTTP/1.1\r\nContent-Length: 21\r\n\r\n")), 0);
    const std::vector<std::uint8_t> payload = Vec("peer packet");

    HttpMessageBody framed = TakeMessageBody(post, Frame(0, payload));
    EXPECT_EQ(framed.kind, 0);
    EXPECT_EQ(framed.bytes, payload);

    // A length field that disagrees: the bytes are delivered as they came.
    const std::vector<std::uint8_t> bad = Frame(0, payload, 1);
    // Kind 255 marks a body that is not a frame. It still counts as valid, because a POST may
    // carry plain bytes.
    HttpMessageBody raw = TakeMessageBody(post, bad);
    EXPECT_EQ(raw.kind, 255);
    EXPECT_EQ(raw.bytes, bad);
    EXPECT_TRUE(raw.valid);

    const std::vector<std::uint8_t> frame = Frame(1, payload);
    const std::string hex = HexEncode(frame.data(), static_cast<std::uint32_t>(frame.size()));
    struct Query {
        std::string target;
        bool valid;
        std::uint8_t kind;
    };
    // The frame is looked for in a query parameter named exactly content, in any position after
    // the question mark. 00FF is good hex but only 2 bytes, too short for a frame, and makes the
    // message invalid. xcontent is another parameter and /content= is part of the path, so both
    // give a valid message with no body.
    for (const Query& q : {Query{"/q?content=" + hex, true, 1}, Query{"/q?a=1&content=" + hex + "&b=2", true, 1},
                           Query{"/q?content=00FF", false, 255}, Query{"/q?xcontent=" + hex, true, 255},
                           Query{"/content=" + hex, true, 255}}) {
        SCOPED_TRACE(q.target);
        THttpHead get;
        ASSERT_EQ(get.Feed(Vec("GET " + q.target + " HTTP/1.1\r\n\r\n")), 0);
        const HttpMessageBody body = TakeMessageBody(get, {});
        EXPECT_EQ(body.valid, q.valid);
        EXPECT_EQ(body.kind, q.kind);
        EXPECT_EQ(body.bytes, q.kind == 1 ? payload : std::vector<std::uint8_t>{});
    }
}

}  // namespace
