/*
 * Checks reading and writing of property lists in XML and binary form, against Python's plistlib
 * as well as against the code's own round trip. The parameterized tests exchange files with small
 * Python scripts in a temporary directory; the others feed in hand-built text or bytes to probe
 * the limits. Unsuitable values, damaged input and excessive nesting must all give an empty or
 * false result, and a refused write must leave the existing file as it was.
 */
#include "platform/files/PropertyListFile.h"
#include "platform/value/Json.h"
#include "platform/value/PropertyList.h"

#include "SmallStack.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

using plat::Value;

namespace {

// Property lists written and read by an outside implementation, so that our
// reader and writer are checked against more than each other.
constexpr const char* kWriteScript = R"(
import plistlib, sys, datetime
value = {
    "int": 42, "negative": -7, "real": 1.0, "yes": True, "no": False,
    "text": "héllo", "data": b"\x00\x01\xff",
    "date": datetime.datetime(2020, 1, 2, 8, 0, 0),
    "list": [1, "two", [3.5]], "nested": {"a": {"b": 5}},
}
fmt = plistlib.FMT_BINARY if sys.argv[2] == "binary" else plistlib.FMT_XML
with open(sys.argv[1], "wb") as f:
    plistlib.dump(value, f, fmt=fmt)
)";

// Bytes, dates, booleans and reals are wrapped in a one-key dictionary naming their kind, because
// plain JSON has no bytes or dates and a mere number would not show clearly which kind plistlib
// saw. Integers and strings pass through as they are.
constexpr const char* kReadScript = R"(
import plistlib, sys, json, datetime
def plain(v):
    if isinstance(v, dict): return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list): return [plain(x) for x in v]
    if isinstance(v, bytes): return {"bytes": list(v)}
    if isinstance(v, datetime.datetime): return {"date": v.isoformat()}
    if isinstance(v, bool): return {"bool": v}
    if isinstance(v, float): return {"real": v}
    return v
with open(sys.argv[1], "rb") as f:
    print(json.dumps(plain(plistlib.load(f)), sort_keys=True))
)";

// The temporary stream is closed at the end of the statement, so the script is completely written
// before Python is started on it.
void writeScript(const std::filesystem::path& path, const char* text) { std::ofstream(path) << text; }

}  // namespace

// The parameter is the format's name. One test passes it to the Python writer as an argument, the
// other turns it into a plist::Format.
class PropertyListFormats : public ::testing::TestWithParam<const char*> {};

TEST_P(PropertyListFormats, ReadsWhatAnOutsideWriterWrote) {
    test::TempDir dir;
    writeScript(dir / "write.py", kWriteScript);
    const auto file = dir / "fixture.plist";
    ASSERT_EQ(test::runProcess({"python3", (dir / "write.py").string(), file.string(), GetParam()}).exitCode, 0);

    const auto v = plat::plist::readFile(file);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["int"].type(), Value::Type::Integer);
    EXPECT_EQ((*v)["int"].toInt(), 42);
    EXPECT_EQ((*v)["negative"].toInt(), -7);
    EXPECT_EQ((*v)["real"].type(), Value::Type::Real);
    EXPECT_EQ((*v)["yes"], Value(true));
    EXPECT_EQ((*v)["no"], Value(false));
    EXPECT_EQ((*v)["text"].toString(), "héllo");
    EXPECT_EQ((*v)["data"].bytes(), (plat::Bytes{0, 1, 0xff}));
    // plistlib writes a date without a zone as UTC: 1577836800 is the start of 2020, plus one day
    // (86400) and eight hours (28800) gives 1577952000.
    EXPECT_EQ((*v)["date"].toDate().secondsSince1970, 1577952000);
    EXPECT_EQ((*v)["list"][2][0].toDouble(), 3.5);
    EXPECT_EQ((*v)["nested"]["a"]["b"].toInt(), 5);
}

TEST_P(PropertyListFormats, OutsideReaderReadsWhatWeWrote) {
    test::TempDir dir;
    writeScript(dir / "read.py", kReadScript);
    const auto format = std::string(GetParam()) == "binary" ? plat::plist::Format::Binary : plat::plist::Format::Xml;
    const Value value{{"i", 3},
                      {"neg", -2},
                      {"r", 2.0},
                      {"b", true},
                      {"s", "文字"},
                      {"d", plat::Bytes{9, 8}},
                      {"t", plat::Date{1577952000}},
                      {"a", plat::Array{1, Value{{"k", "v"}}}}};
    const auto file = dir / "ours.plist";
    ASSERT_TRUE(plat::plist::writeFile(file, value, format));

    const auto printed = test::runProcess({"python3", (dir / "read.py").string(), file.string()});
    ASSERT_EQ(printed.exitCode, 0);
    const auto seen = plat::json::parse(printed.output);
    ASSERT_TRUE(seen) << printed.output;
    // The expected text is parsed too, so that spacing in Python's output does not matter.
    const auto expected = plat::json::parse(
        R"({"a": [1, {"k": "v"}], "b": {"bool": true}, "d": {"bytes": [9, 8]}, "i": 3, "neg": -2,
            "r": {"real": 2.0}, "s": "文字", "t": {"date": "2020-01-02T08:00:00"}})");
    EXPECT_EQ(*seen, *expected) << printed.output;

    // The same file must also come back through our own reader, with each kind intact.
    EXPECT_EQ(plat::plist::readFile(file), value);
}

INSTANTIATE_TEST_SUITE_P(XmlAndBinary, PropertyListFormats, ::testing::Values("xml", "binary"));

TEST(PropertyList, ValuesAPropertyListCannotHoldAreRefused) {
    using namespace std::string_literals;
    // 978307200 is the start of 2001 in Unix seconds. The two dates lie one second outside the
    // signed 32-bit range on either side: 2147483648 is 2^31, and -2147483649 is one below -2^31.
    const Value cases[] = {
        Value{{"n", Value::null()}},
        Value(UINT64_MAX),
        Value(plat::Array{"a\0b"s}),  // would be cut at the NUL
        Value{{"k\0ey"s, 1}},
        Value(plat::Date{978307200.0 + 2147483648.0}),  // past 32-bit seconds since 2001
        Value(plat::Date{978307200.0 - 2147483649.0}),
    };
    for (const auto& value : cases) {
        EXPECT_FALSE(plat::plist::canHold(value)) << value;
        EXPECT_FALSE(plat::plist::serialize(value, plat::plist::Format::Xml)) << value;
        EXPECT_FALSE(plat::plist::serialize(value, plat::plist::Format::Binary)) << value;
    }
    // The last second that still fits, 2^31 - 1 after the start of 2001, must be accepted and
    // survive the binary format exactly.
    const Value edge(plat::Date{978307200.0 + 2147483647.0});
    EXPECT_TRUE(plat::plist::canHold(edge));
    EXPECT_EQ(plat::plist::parse(*plat::plist::serialize(edge, plat::plist::Format::Binary)), edge);
}

TEST(PropertyList, TextWithANulInsideEndsThere) {
    using namespace std::string_literals;
    // The `s` suffix keeps the whole literal, NUL included; as a plain C string the input itself
    // would end at "ab" and the closing tags would never reach the parser.
    const auto value = plat::plist::parse("<plist version=\"1.0\"><array><string>ab\0cd</string></array></plist>"s);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, Value(plat::Array{"ab"}));
}

TEST(PropertyList, ABinaryKeyWithANulInsideIsRefusedAsDamaged) {
    using namespace std::string_literals;
    // {key: 1} with the key's object at offset 11 and a one-byte table.
    const auto withKey = [](const std::string& key) {
        // The key must be exactly three bytes long, because the offsets are fixed: the key starts
        // at 11, one marker byte and three characters bring the value to 15, and its two bytes
        // bring the table to 17 (0x11).
        return "bplist00\xD1\x01\x02"s + "\x53"s + key + "\x10\x01"s + "\x08\x0B\x0F"s + std::string(6, '\0') +
               "\x01\x01"s + std::string(7, '\0') + "\x03"s + std::string(8, '\0') + std::string(7, '\0') + "\x11"s;
    };
    // The same bytes with an ordinary key parse, so the refusal below is due to the NUL alone.
    EXPECT_EQ(plat::plist::parse(withKey("axb")), (Value{{"axb", 1}}));
    EXPECT_FALSE(plat::plist::parse(withKey("a\0b"s)));  // the library would abort on it
}

TEST(PropertyList, TextThatIsNotUtf8IsWrittenOnlyWhereItReadsBack) {
    // The byte 0xE9 followed by the end of the string is not valid UTF-8. It is tried both as an
    // array item and as a dictionary key.
    for (const Value& value : {Value(plat::Array{"caf\xe9"}), Value{{"caf\xe9", 1}}}) {
        const auto xml = plat::plist::serialize(value, plat::plist::Format::Xml);
        ASSERT_TRUE(xml) << value;
        EXPECT_EQ(plat::plist::parse(*xml), value);
        EXPECT_FALSE(plat::plist::serialize(value, plat::plist::Format::Binary)) << value;
    }
}

TEST(PropertyList, DamagedOrMissingFilesGiveNothingAndFailedWritesKeepTheOldFile) {
    test::TempDir dir;
    EXPECT_FALSE(plat::plist::readFile(dir / "missing.plist"));
    EXPECT_FALSE(plat::plist::parse("<?xml version=\"1.0\"?><plist><dict><key>a</key>"));
    EXPECT_FALSE(plat::plist::parse("bplist00garbage"));

    const auto file = dir / "keep.plist";
    ASSERT_TRUE(plat::plist::writeFile(file, Value{{"a", 1}}));
    // The null makes this write fail; the next two checks show that the old content is still there
    // and that no second file was left in the directory.
    EXPECT_FALSE(plat::plist::writeFile(file, Value{{"a", Value::null()}}));
    EXPECT_EQ(plat::plist::readFile(file), (Value{{"a", 1}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

namespace {

// `depth` nested containers in XML, arrays and dictionaries taking turns.
std::string nestedXml(std::size_t depth) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // Each array is followed by an XML comment containing "<array>". Text in comments must not
    // count as nesting, or a list of exactly the allowed depth would be refused.
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "<dict><key>k</key>" : "<array><!-- <array> -->";
    text += "<integer>1</integer>";
    // Closing tags go from the innermost level outwards. Testing before decrementing lets the
    // unsigned index reach 0 without wrapping round.
    for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "</dict>" : "</array>";
    return text + "</plist>";
}

// `depth` nested arrays in the binary format; with `twice`, each array
// refers to the next one twice, so a reader that copies per reference does
// 2^depth copies.
std::string nestedBinary(std::size_t depth, bool twice = false) {
    // Appends `n` in `size` bytes, highest byte first: 258 in four bytes gives 00 00 01 02.
    const auto put = [](std::string& out, std::uint64_t n, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>(n >> shift & 0xFF);
    };
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < depth; ++i) {
        offsets.push_back(out.size());
        // The last array is empty and refers to nothing, which ends the chain: depth 3 gives
        // [[[]]].
        if (i + 1 == depth) {
            out += '\xA0';
            continue;
        }
        out += static_cast<char>(twice ? 0xA2 : 0xA1);
        // Array i refers to object i + 1, the next one written. References take four bytes, as one
        // or two could not number the 100000 arrays used below.
        for (int r = twice ? 2 : 1; r > 0; --r) put(out, i + 1, 4);
    }
    // For depth 3 with single references the arrays take 5, 5 and 1 bytes after the 8-byte header,
    // so the offsets are 8, 13 and 18 and the table starts at 19.
    const std::uint64_t table = out.size();
    for (const auto offset : offsets) put(out, offset, 4);
    out += std::string(6, '\0');
    out += '\x04';
    out += '\x04';
    // The trailer ends with the object count, the index of the outermost array, and where the
    // offset table starts, in that order.
    put(out, depth, 8);
    put(out, 0, 8);
    put(out, table, 8);
    return out;
}

// Counts container levels only: a scalar is 0, an empty array 1, and [[1]] 2. Both generators
// therefore reach exactly the `depth` they were given, whether the innermost array is empty or the
// innermost container holds a number.
std::size_t nesting(const Value& value) {
    std::size_t deepest = 0;
    if (value.isArray()) {
        for (const auto& item : value.array()) deepest = std::max(deepest, nesting(item));
    } else if (value.isDictionary()) {
        for (const auto& [key, item] : value.dictionary()) deepest = std::max(deepest, nesting(item));
    } else {
        return 0;
    }
    return deepest + 1;
}

}  // namespace

TEST(PropertyList, NestingIsBoundedInBothFormatsAndTheDeepestValueIsDestroyedOnASmallStack) {
    const auto limit = plat::kMaxNesting;
    for (const auto& make : {std::function<std::string(std::size_t)>(nestedXml),
                             std::function<std::string(std::size_t)>([](std::size_t d) { return nestedBinary(d); })}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(plat::plist::parse(make(limit + 1)));
        // A depth far past the limit must also end in an orderly refusal, not in exhausted stack.
        EXPECT_FALSE(plat::plist::parse(make(100000)));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("nested deeper than 512 levels"), std::string::npos);

        auto deepest = plat::plist::parse(make(limit));
        ASSERT_TRUE(deepest);
        // Parsing at the limit must keep all levels, not silently cut the innermost ones.
        EXPECT_EQ(nesting(*deepest), limit);
        // Destroying the value takes apart all its levels, so this is done where stack space is
        // scarce.
        test::runOnSmallStack(512 * 1024, [&] { deepest.reset(); });
        EXPECT_FALSE(deepest);
    }
}

TEST(PropertyList, ABinaryListThatRefersToOneArrayTwiceIsRefusedAtOnce) {
    // The same layout with single references is accepted, so what is refused below is the double
    // reference.
    EXPECT_EQ(plat::plist::parse(nestedBinary(3)), (Value(plat::Array{Value(plat::Array{Value(plat::Array{})})})));
    // Copying per reference would take 2^40 arrays.
    EXPECT_FALSE(plat::plist::parse(nestedBinary(40, true)));
    // Two levels would cost almost nothing to copy, so this refusal cannot come from a limit on
    // size or depth.
    EXPECT_FALSE(plat::plist::parse(nestedBinary(2, true)));
}
