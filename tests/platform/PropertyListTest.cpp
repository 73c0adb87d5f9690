#include "platform/Json.h"
#include "platform/PropertyList.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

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

void writeScript(const std::filesystem::path& path, const char* text) { std::ofstream(path) << text; }

}  // namespace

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
    EXPECT_EQ((*v)["date"].toDate().secondsSince1970, 1577952000);
    EXPECT_EQ((*v)["list"][2][0].toDouble(), 3.5);
    EXPECT_EQ((*v)["nested"]["a"]["b"].toInt(), 5);
}

TEST_P(PropertyListFormats, OutsideReaderReadsWhatWeWrote) {
    test::TempDir dir;
    writeScript(dir / "read.py", kReadScript);
    const auto format = std::string(GetParam()) == "binary" ? plat::plist::Format::Binary : plat::plist::Format::Xml;
    const Value value{{"i", 3}, {"neg", -2}, {"r", 2.0}, {"b", true}, {"s", "文字"},
                      {"d", plat::Bytes{9, 8}}, {"t", plat::Date{1577952000}}, {"a", plat::Array{1, Value{{"k", "v"}}}}};
    const auto file = dir / "ours.plist";
    ASSERT_TRUE(plat::plist::writeFile(file, value, format));

    const auto printed = test::runProcess({"python3", (dir / "read.py").string(), file.string()});
    ASSERT_EQ(printed.exitCode, 0);
    const auto seen = plat::json::parse(printed.output);
    ASSERT_TRUE(seen) << printed.output;
    const auto expected = plat::json::parse(
        R"({"a": [1, {"k": "v"}], "b": {"bool": true}, "d": {"bytes": [9, 8]}, "i": 3, "neg": -2,
            "r": {"real": 2.0}, "s": "文字", "t": {"date": "2020-01-02T08:00:00"}})");
    EXPECT_EQ(*seen, *expected) << printed.output;

    EXPECT_EQ(plat::plist::readFile(file), value);
}

INSTANTIATE_TEST_SUITE_P(XmlAndBinary, PropertyListFormats, ::testing::Values("xml", "binary"));

TEST(PropertyList, ValuesAPropertyListCannotHoldAreRefused) {
    EXPECT_FALSE(plat::plist::serialize(Value{{"n", Value::null()}}, plat::plist::Format::Xml));
    EXPECT_FALSE(plat::plist::serialize(Value(UINT64_MAX), plat::plist::Format::Xml));
}

TEST(PropertyList, DamagedOrMissingFilesGiveNothingAndFailedWritesKeepTheOldFile) {
    test::TempDir dir;
    EXPECT_FALSE(plat::plist::readFile(dir / "missing.plist"));
    EXPECT_FALSE(plat::plist::parse("<?xml version=\"1.0\"?><plist><dict><key>a</key>"));
    EXPECT_FALSE(plat::plist::parse("bplist00garbage"));

    const auto file = dir / "keep.plist";
    ASSERT_TRUE(plat::plist::writeFile(file, Value{{"a", 1}}));
    EXPECT_FALSE(plat::plist::writeFile(file, Value{{"a", Value::null()}}));
    EXPECT_EQ(plat::plist::readFile(file), (Value{{"a", 1}}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}
