/*
 * Builds small FLV streams byte by byte and feeds them to the script scanner, then checks the
 * messages the listener heard, the time stamp found and the lines printed. The helpers nest: AMF
 * values go into a script tag, and tags follow an FLV header to form a buffer. Messages come in
 * numbered chunks, and the scanner keeps a partial message between calls, so the buffers of one
 * case go to the same scanner in order. Only the first buffer of a stream carries the FLV header.
 */
#include "engine/media/source/rtmp/RtmpScriptScanner.h"
#include "engine/record/Listener.h"

#include "StdoutCapture.h"

#include "DataListener.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace PlimoPlayer {
namespace {

using Bytes = std::string;

// Gives the lowest count bytes of the value, highest first: 40 in 3 bytes is 00 00 28. Higher
// bytes are dropped without notice, so count has to fit the value; it may be at most 8.
Bytes bigEndian(std::uint64_t value, int count) {
    Bytes out;
    for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// An AMF0 string: marker 2, a two-byte length, then the text, which therefore may not exceed 65535
// bytes.
Bytes amfString(const Bytes& text) { return "\x02" + bigEndian(text.size(), 2) + text; }

// The final four bytes are the size of the tag before the first one, always 0, so tags start at
// dataOffset + 4, normally 13. The offset must be at least 9, because the subtraction is unsigned
// and would wrap.
Bytes flvHeader(std::uint32_t dataOffset = 9) {
    // The lengths of such literals are given wherever zero bytes may occur, as a zero would
    // otherwise end the string.
    return Bytes("FLV\x01\x05", 5) + bigEndian(dataOffset, 4) + Bytes(dataOffset - 9, 'h') + bigEndian(0, 4);
}

// One FLV tag: type, three-byte data size, seven zero bytes for time and stream id, the data, and
// the size of the whole tag without this last field. Forty data bytes make 11 + 40 + 4 = 55, so
// with the 13 bytes before it the stream has the 68 bytes that the first case expects.
Bytes tag(int type, const Bytes& data) {
    return static_cast<char>(type) + bigEndian(data.size(), 3) + Bytes(7, '\0') + data + bigEndian(11 + data.size(), 4);
}

// The service's script message: ["onMetaData",] "myscriptdata", {key: value}.
Bytes scriptTag(const Bytes& key, const Bytes& value, bool metaData = false) {
    const Bytes head = (metaData ? amfString("onMetaData") : Bytes()) + amfString("myscriptdata");
    // Marker 3 opens an object. Its keys have a length but no type marker, so amfString cannot be
    // used for them; an empty key followed by 9 closes the object.
    return tag(18, head + "\x03" + bigEndian(key.size(), 2) + key + value + Bytes("\x00\x00\x09", 3));
}

Bytes chunkTag(const Bytes& key, const Bytes& chunk, bool metaData = true) {
    return scriptTag(key, "\x02" + bigEndian(chunk.size(), 2) + chunk, metaData);
}

Bytes ptsTag(const Bytes& key, double value) {
    // Marker 0 is an AMF0 number, followed by the eight bytes of the double.
    return scriptTag(key, Bytes(1, '\0') + bigEndian(std::bit_cast<std::uint64_t>(value), 8), true);
}

// A chunk that claims `claimed` bytes but carries `chunk`.
Bytes lyingChunkTag(const Bytes& chunk, std::size_t claimed) {
    // Only the string's own length is false; the tag's size matches its real data, so the scanner
    // meets the lie inside a complete tag.
    return scriptTag("Quilmany", "\x02" + bigEndian(claimed, 2) + chunk, true);
}

struct ScanCase {
    const char* name;
    std::vector<Bytes> buffers;  // the first starts with the FLV header
    // Whole messages as the listener gets them, joined from their chunks and without the numbers
    // in front.
    std::vector<std::string> texts;
    // Stays -1 when the stream holds no time stamp.
    int pts;
    std::vector<std::string> lines;  // printed, in this order
};

std::vector<ScanCase> cases() {
    const Bytes h = flvHeader();
    const Bytes audio = tag(8, Bytes(40, 'a'));
    // Four characters of numbers plus 508 of text make 512, the longest chunk accepted; the next
    // one is a single character too long.
    const Bytes long512 = "1 1 " + Bytes(508, 'x');
    const Bytes long513 = "1 1 " + Bytes(509, 'x');
    // The last case removes five bytes: the four of the closing size and one of the data. The
    // tag's type is still logged, but its message is not heard.
    const Bytes whole = chunkTag("Quilmany", "1 1 cut");
    // A chunk is accepted only if its index is one more than the last. After 3 1, the chunk 3 3
    // prints 3 != 2 and drops the message, and a following 3 2 is compared with 1 again. A chunk
    // with index 1 starts a new message even when another was expected, so 2 1 lost, 2 1 new, 2 2
    // ! gives new!. A chunk of three characters is too short, while four make an empty message.
    // The header offset 2147483647 is the largest 32-bit int, so adding even the four bytes after
    // the header to it would overflow.
    return {
        {"HeaderOffsetAndTypes",
         {h + audio},
         {},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:ldp test totalsize is 68 ,headlength is 9\n\n",
          "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read type is 8,datalength is 40,readlen is 68\n\n"}},
        {"AHeaderOffsetBeyondTheBufferScansNothing",
         {Bytes("FLV\x01\x05\x7f\xff\xff\xff", 9) + whole},
         {},
         -1,
         {"headlength is 2147483647\n\n"}},
        {"ALongerHeaderMovesTheStart",
         {flvHeader(20) + chunkTag("Quilmany", "1 1 ok")},
         {"ok"},
         -1,
         {"headlength is 20\n\n"}},
        {"QuilmptsTruncates",
         {h + ptsTag("Quilmpts", 1234.9)},
         {},
         1234,
         {"find onMetaData", "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find Quilmpts 1234.900000\n\n"}},
        {"VelanptsAfterOtherTags", {h + audio + ptsTag("velanpts", 77.2)}, {}, 77, {"find Quilmpts 77.200000"}},
        {"ThreeChunksInOrder",
         {h + chunkTag("Quilmany", "3 1 {\"a\":"), chunkTag("Quilmany", "3 2 1,"),
          chunkTag("Quilmany", "3 3 \"b\":2}")},
         {"{\"a\":1,\"b\":2}"},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany!\n",
          "Quilmany strlen:9 JsonStr:3 1 {\"a\": \n\n", "notify metadata 0x", " 1 != 3 break\n\n",
          "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read notify metadata {\"a\":1,\"b\":2}\n\n"}},
        {"AllChunksInOneBuffer",
         {h + chunkTag("Quilmany", "2 1 x") + audio + chunkTag("Quilmany", "2 2 y") + ptsTag("Quilmpts", 5.0)},
         {"xy"},
         5,
         {"1 != 2 break", "notify metadata xy"}},
        {"PtsChunksWithoutMetaData",
         {h + chunkTag("pts", "2 1 ab", false), chunkTag("pts", "2 2 cd", false)},
         {"abcd"},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata pts!\n",
          "DEBUG[PlimoPlayer/RTMP]:RTMPDataSource pts notify metadata abcd\n\n"}},
        {"AnotherNameIsLoggedAndStillScanned",
         {h + tag(18, amfString("mzscriptdata") + "\x03" + bigEndian(8, 2) + "Quilmany" + amfString("1 1 q") +
                          Bytes("\x00\x00\x09", 3))},
         {"q"},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read not find myscriptdata m z s\n\n"}},
        {"AChunkOutOfOrderDropsTheMessage",
         {h + chunkTag("Quilmany", "3 1 a"), chunkTag("Quilmany", "3 3 c"), chunkTag("Quilmany", "3 2 b")},
         {},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany curIndex:3 != 2 break!\n\n",
          "curIndex:2 != 1 break!"}},
        {"AfterADropTheNextMessageIsHeard",
         {h + chunkTag("pts", "3 1 a"), chunkTag("pts", "3 3 c"), chunkTag("pts", "2 1 x"), chunkTag("pts", "2 2 y")},
         {"xy"},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata pts curIndex:3 != 2 break!\n\n"}},
        {"AFirstChunkOutOfTurnStartsAgain",
         {h + chunkTag("Quilmany", "2 1 lost"), chunkTag("Quilmany", "2 1 new"), chunkTag("Quilmany", "2 2 !")},
         {"new!"},
         -1,
         {"curIndex:1 != 2 break!"}},
        {"NoNumbers",
         {h + chunkTag("Quilmany", "x y zz")},
         {},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany not find total:0  tempPacketIndex:0 "
          "break!\n\n"}},
        {"AnIndexBeyondTheTotal",
         {h + chunkTag("pts", "2 3 zz")},
         {},
         -1,
         {"pts not find total:2  tempPacketIndex:3 break!"}},
        {"LengthThreeIsTooShort",
         {h + chunkTag("Quilmany", "1 1")},
         {},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata Quilmany strlen:3 > "}},
        {"LengthFourIsAnEmptyMessage", {h + chunkTag("Quilmany", "1 1 ")}, {""}, -1, {"notify metadata \n\n"}},
        {"Length512IsWhole", {h + chunkTag("Quilmany", long512)}, {Bytes(508, 'x')}, -1, {"strlen:512 JsonStr:1 1 x"}},
        {"Length513IsTooLong",
         {h + chunkTag("pts", long513)},
         {},
         -1,
         {"DEBUG[PlimoPlayer/RTMP]:RTMPDataSource::read find metadata pts strlen:513 > "}},
        {"AChunkRunningPastTheBuffer", {h + lyingChunkTag("1 1 abc", 400)}, {}, -1, {"strlen:400 > "}},
        {"ATooLongChunkDropsThePartialMessage",
         {h + chunkTag("Quilmany", "2 1 a"), chunkTag("Quilmany", long513), chunkTag("Quilmany", "2 2 b")},
         {},
         -1,
         {"curIndex:2 != 1 break!"}},
        {"ATagCutShortIsNotScanned", {h + whole.substr(0, whole.size() - 5)}, {}, -1, {"type is 18"}},
    };
}

TEST(RtmpScriptScannerTest, ScansTheServicesScriptTags) {
    for (const ScanCase& c : cases()) {
        SCOPED_TRACE(c.name);
        test::DataListener listener;
        // A fresh scanner for each case, since it remembers partial messages and the time stamp.
        RtmpScriptScanner scanner;
        std::string printed;
        {
            const test::StdoutCapture capture;
            for (const Bytes& buffer : c.buffers)
                scanner.scan(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<int>(buffer.size()),
                             &listener);
            printed = capture.text();
        }
        EXPECT_EQ(listener.texts(), c.texts);
        EXPECT_EQ(scanner.accompanyPts(), c.pts);
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            // Searching from the end of the previous match checks the order as well as the
            // presence. After a miss the position stays, so one missing line does not make the
            // later ones fail too.
            const std::size_t found = printed.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\nin\n" << printed;
            if (found != std::string::npos) at = found + line.size();
        }
    }
}

TEST(RtmpScriptScannerTest, ACompleteMessageWithoutListenerIsNotKept) {
    RtmpScriptScanner scanner;
    const Bytes first = flvHeader() + chunkTag("Quilmany", "1 1 unheard");
    // The message is complete in this one chunk, but there is nobody to hand it to.
    scanner.scan(reinterpret_cast<const std::uint8_t*>(first.data()), static_cast<int>(first.size()), nullptr);
    test::DataListener listener;
    // Continues the same stream, so it has no FLV header. If the first text had been kept, it
    // would show up here before or within the second.
    const Bytes second = chunkTag("Quilmany", "1 1 heard");
    scanner.scan(reinterpret_cast<const std::uint8_t*>(second.data()), static_cast<int>(second.size()), &listener);
    EXPECT_EQ(listener.texts(), std::vector<std::string>{"heard"});
}

}  // namespace
}  // namespace PlimoPlayer
