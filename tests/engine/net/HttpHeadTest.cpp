/*
 * Feeds text to the HTTP head parser THttpHead and compares what it reports with what the text
 * says. A table of heads runs through one parameterized test that feeds each head whole and as
 * growing prefixes; separate tests cover the header map, trimming, where parsing stops and the
 * size cap. Feed takes the whole buffer received so far, not just the new bytes. It answers 1
 * while the head is incomplete, 0 once it is complete and -1 when it is malformed.
 */
#include "engine/net/http/THttpHead.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using communicate::detail::THttpHead;

// The span borrows the string's storage, so it is valid only while the string lives. A temporary
// argument lasts until the end of the full expression, which is long enough for the Feed call
// around it.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One table row. The defaults let a row that expects 1 or -1 stop after result, because the other
// fields are compared only when the head parses.
struct HeadCase {
    const char* name;
    std::string input;
    std::int32_t result;
    // 1 for GET, 2 for POST, 3 for a response.
    std::int32_t kind = 0;
    std::int32_t status = 0;
    std::string reason = {};
    // 0 for HTTP/1.0, 1 for HTTP/1.1, 2 for HTTP/2.
    std::int32_t version = 0;
    // 1 for keep-alive, 2 for persistent, 0 for close. Without a Connection header a 1.1 request
    // expects 1, but a 1.1 response expects 0.
    std::int32_t keepAlive = 0;
    // -1 means the length is not known. A request without the header expects 0, while a 200
    // response without it expects -1.
    std::int64_t contentLength = 0;
    // The number after the slash in Content-Range, 1000 for "bytes 0-99/1000"; -1 when there is no
    // such header or its range is "*".
    std::int64_t totalLength = 0;
    std::string path = {};
};

class HeadTable : public testing::TestWithParam<HeadCase> {};

TEST_P(HeadTable, ParsesWholeAndBytewise) {
    const HeadCase& c = GetParam();
    // The same head fed at once and one byte at a time must agree.
    for (const bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "bytewise" : "whole");
        THttpHead head;
        // Starts at "need more" so that the bytewise loop is entered.
        std::int32_t result = 1;
        if (bytewise) {
            // n is the length of the prefix, not the index of a new byte. The loop ends at the
            // first answer other than 1, so a malformed head may be refused before its last byte.
            for (std::size_t n = 1; n <= c.input.size() && result == 1; ++n)
                result = head.Feed(Bytes(c.input).first(n));
        } else {
            result = head.Feed(Bytes(c.input));
        }
        ASSERT_EQ(result, c.result);
        if (result != 0) continue;
        EXPECT_EQ(head.GetKind(), c.kind);
        EXPECT_EQ(head.GetStatus(), c.status);
        EXPECT_EQ(head.GetReason(), c.reason);
        EXPECT_EQ(head.GetVersionIndex(), c.version);
        EXPECT_EQ(head.GetKeepAlive(), c.keepAlive);
        EXPECT_EQ(head.GetContentLength(), c.contentLength);
        EXPECT_EQ(head.GetTotalLength(), c.totalLength);
        EXPECT_EQ(head.GetPath(), c.path);
        // An unknown length of -1 adds nothing to the message size: with Content-Length 100 the
        // message is the head plus 100, with -1 it is the head alone.
        const std::int64_t body = c.contentLength > 0 ? c.contentLength : 0;
        EXPECT_EQ(head.GetMessageSize(), static_cast<std::int64_t>(head.GetHeadSize()) + body);
    }
}

// More than a signed 64-bit integer can hold, so converting it must be caught as an overflow.
const std::string kBig = "99999999999999999999";

// The last argument turns each row's name into the test's suffix, so names must be unique and made
// of letters and digits. In the lengthOverCap row, 1099511627777 is 2^40 + 1: it fits 64 bits
// easily, and is still refused.
INSTANTIATE_TEST_SUITE_P(
    Heads, HeadTable,
    testing::Values(
        HeadCase{"partial",
                 "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/1000\r\nContent-Length: 100\r\n\r\n", 0, 3,
                 206, "Partial Content", 1, 0, 100, 1000, ""},
        HeadCase{"noReason", "HTTP/1.1 200\r\n\r\n", 0, 3, 200, "", 1, 0, -1, -1, ""},
        HeadCase{"versionOnly", "HTTP/1.1\r\n\r\n", -1}, HeadCase{"noCode", "HTTP/1.1 OK\r\n\r\n", -1},
        HeadCase{"http2", "HTTP/2 200 OK\r\n\r\n", 0, 3, 200, "OK", 2, 0, -1, -1, ""},
        HeadCase{"http10", "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n", 0, 3, 404, "Not Found", 0, 0, 0, -1,
                 ""},
        HeadCase{"get", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", 0, 1, 0, "", 1, 1, 0, -1, "/a"},
        HeadCase{"getNoVersion", "GET /a\r\n\r\n", -1},
        HeadCase{"get10", "GET /a?b=1 HTTP/1.0\r\n\r\n", 0, 1, 0, "", 0, 0, 0, -1, "/a?b=1"},
        HeadCase{"post", "POST /p HTTP/1.1\r\nContent-Length: 5\r\nConnection: Close\r\n\r\n", 0, 2, 0, "", 1, 0, 5, -1,
                 "/p"},
        HeadCase{"keepAliveAnyCase", "HTTP/1.0 200 OK\r\nConnection: kEEP-aLIVE\r\n\r\n", 0, 3, 200, "OK", 0, 1, -1, -1,
                 ""},
        HeadCase{"persistent", "HTTP/1.0 200 OK\r\nconnection: Persistent\r\n\r\n", 0, 3, 200, "OK", 0, 2, -1, -1, ""},
        // A 204 has no body, whatever its head says.
        HeadCase{"leadingBlankLines", "\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", 0, 3, 204, "No Content", 1, 0, 0, -1,
                 ""},
        HeadCase{"notModifiedWithLength", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", 0, 3, 304,
                 "Not Modified", 1, 0, 0, -1, ""},
        HeadCase{"codingOverridesLength", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: Chunked\r\n\r\n",
                 0, 3, 200, "OK", 1, 0, -1, -1, ""},
        HeadCase{"statusBelow100", "HTTP/1.1 099 Odd\r\n\r\n", -1},
        HeadCase{"statusAbove599", "HTTP/1.1 600 Odd\r\n\r\n", -1}, HeadCase{"shortLine", "GE\r\n\r\n", -1},
        HeadCase{"unknownMethod", "PUT /a HTTP/1.1\r\n\r\n", -1},
        HeadCase{"incomplete", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", 1},
        HeadCase{"unknownRangeForm", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\n\r\n", 0, 3,
                 416, "Range Not Satisfiable", 1, 0, -1, -1, ""},
        // Lengths a peer could use to overflow or to ask for unbounded memory.
        HeadCase{"negativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", -1},
        HeadCase{"hugeLength", "HTTP/1.1 200 OK\r\nContent-Length: " + kBig + "\r\n\r\n", -1},
        HeadCase{"lengthOverCap", "HTTP/1.1 200 OK\r\nContent-Length: 1099511627777\r\n\r\n", -1},
        HeadCase{"garbageLength", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", -1},
        HeadCase{"negativeRange", "HTTP/1.1 206 P\r\nContent-Range: bytes -5-99/1000\r\n\r\n", -1},
        HeadCase{"rangeTotalOverCap", "HTTP/1.1 206 P\r\nContent-Range: bytes 0-99/" + kBig + "\r\n\r\n", -1}),
    [](const testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

TEST(HttpHead, HeaderMapIsOrderedTrimmedAndLastSortingNameWins) {
    THttpHead head;
    const std::string text =
        "HTTP/1.1 200 OK\r\nZeta: \t z \r\nalpha:a1\r\nAlpha:  A2\r\nNoColonLine\r\nEmpty:   \r\n"
        "alpha: a3\r\nLocation: /next\r\nTransfer-Encoding: chunked\r\n\r\n";
    ASSERT_EQ(head.Feed(Bytes(text)), 0);
    // Names that differ only in case stay apart, while an exact repeat replaces the earlier value,
    // so a1 gives way to a3. Capitals sort before small letters, which puts Zeta ahead of alpha.
    // The line without a colon yields no entry, and a blank value yields an empty string.
    const communicate::HeaderList expected{{"Alpha", "A2"},       {"Empty", ""},
                                           {"Location", "/next"}, {"Transfer-Encoding", "chunked"},
                                           {"Zeta", "z"},         {"alpha", "a3"}};
    EXPECT_EQ(head.GetHeaders(), expected);
    // "alpha" sorts after "Alpha" in byte order, so its value wins.
    EXPECT_EQ(head.Find("alpha"), "a3");
    EXPECT_EQ(head.GetLocation(), "/next");
    EXPECT_TRUE(head.IsChunked());
    // Nine lines come before the empty one and eight are expected here, against six entries in the
    // map.
    EXPECT_EQ(head.GetLines().size(), 8u);
}

TEST(HttpHead, ValueEndingInCarriageReturnIsTrimmed) {
    THttpHead head;
    // The first of the two carriage returns belongs to the value, so trimming has to remove it
    // along with the space before it.
    ASSERT_EQ(head.Feed(Bytes("GET / HTTP/1.1\r\nHost:  example.test \r\r\n\r\n")), 0);
    EXPECT_EQ(head.GetHost(), "example.test");
}

TEST(HttpHead, FeedStopsAtTheEmptyLineAndLeavesTheBody) {
    THttpHead head;
    const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
    ASSERT_EQ(head.Feed(Bytes(text)), 0);
    EXPECT_EQ(head.GetHeadSize(), text.size() - 4);
    EXPECT_EQ(head.GetMessageSize(), static_cast<std::int64_t>(text.size()));
    // Feeding a complete head again gives the same answer instead of an error.
    EXPECT_EQ(head.Feed(Bytes(text)), 0);
    head.Reset();
    EXPECT_FALSE(head.IsComplete());
    // After a reset the length is unknown again and the version is back at 1.1.
    EXPECT_EQ(head.GetContentLength(), -1);
    EXPECT_EQ(head.GetVersionIndex(), 1);
}

TEST(HttpHead, AHeadThatNeverEndsIsMalformedOnceItPassesTheCap) {
    // One endless line, and many short lines: both stop at the cap.
    for (const std::string& filler : {std::string(1000, 'x'), std::string("X-A: b\r\n")}) {
        THttpHead head;
        std::string text = "HTTP/1.1 200 OK\r\n";
        std::int32_t result = 1;
        // The second condition ends the loop even if Feed never refuses, so a broken cap fails the
        // test instead of hanging it.
        while (result == 1 && text.size() < 4 * THttpHead::kMaxHeadSize) {
            text += filler;
            result = head.Feed(Bytes(text));
        }
        EXPECT_EQ(result, -1);
        // Text grows by a whole filler between calls, so it can pass the cap before Feed sees it.
        // Two fillers of slack are allowed: 2000 bytes for the long line, 16 for the short one.
        EXPECT_LE(text.size(), THttpHead::kMaxHeadSize + 2 * filler.size());
    }
}

}  // namespace
