/*
 * Checks trimming, lowering, case-blind comparison and GBK conversion against tables. Lowering and
 * conversion are repeated under other character-type locales, because their results must not
 * follow that process-wide setting, and conversion must not change it either. A scope object
 * restores the locale, so one test cannot affect the next. The GBK table also supplies the
 * expected fuzz seeds.
 */
#include "engine/net/common/GbkToUtf8.h"
#include "engine/net/common/ToLower.h"
#include "engine/net/common/Trim.h"

#include "support/FuzzSeeds.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::string_literals;

// Made once with Python's "gbk" codec: "中文" and a song title with
// full-width punctuation, in GBK and in UTF-8.
const std::string kGbkShort = "\xd6\xd0\xce\xc4";
const std::string kUtf8Short = "\xe4\xb8\xad\xe6\x96\x87";
const std::string kGbkTitle =
    "\xd4\xc2\xc1\xc1\xb4\xfa\xb1\xed\xce\xd2\xb5\xc4\xd0\xc4\x20\x28\x4c\x69\x76\x65\xb0\xe6\x29\xa1\xa4\xa1\xb6"
    "\xd2\xb9\xc7\xfa\xa1\xb7";
const std::string kUtf8Title =
    "\xe6\x9c\x88\xe4\xba\xae\xe4\xbb\xa3\xe8\xa1\xa8\xe6\x88\x91\xe7\x9a\x84\xe5\xbf\x83\x20\x28\x4c\x69\x76\x65"
    "\xe7\x89\x88\x29\xc2\xb7\xe3\x80\x8a\xe5\xa4\x9c\xe6\x9b\xb2\xe3\x80\x8b";

struct GbkCase {
    std::string name;
    std::string gbk;
    // Invalid text expects an empty result, not the part before the fault: "ab\xd6" gives "", not
    // "ab". A NUL ends the input, so a bad byte after it does no harm.
    std::string utf8;
};

// Every invalid text here is one Python's codec refuses as well.
const std::vector<GbkCase> kGbkCases = {
    {"short", kGbkShort, kUtf8Short},
    {"title", kGbkTitle, kUtf8Title},
    {"ascii", "Content-Length: 42\r\n", "Content-Length: 42\r\n"},
    {"empty", "", ""},
    {"lead-then-space", "\xd6\x20", ""},
    {"lead-at-end", "ab\xd6", ""},
    {"lead-then-del", "\xd6\x7f", ""},
    {"byte-ff", "a\xff", ""},
    {"stops-at-nul", "ab\0cd"s, "ab"},
    {"invalid-after-nul", "\xd6\xd0\0\xff"s, "\xe4\xb8\xad"},
};

// Puts the character-type locale back as it was when the scope began.
class CtypeLocaleScope {
public:
    // A null argument only asks for the current name. It is copied because a later setlocale may
    // overwrite the returned text.
    CtypeLocaleScope() : saved_(std::setlocale(LC_CTYPE, nullptr)) {}
    ~CtypeLocaleScope() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    CtypeLocaleScope(const CtypeLocaleScope&) = delete;
    CtypeLocaleScope& operator=(const CtypeLocaleScope&) = delete;

private:
    std::string saved_;
};

std::string AllBytes() {
    std::string bytes;
    // Starts at 1, so NUL is left out and byte value n sits at index n - 1.
    for (int i = 1; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

void ExpectAsciiOnlyLowered(const std::string& where) {
    const std::string bytes = AllBytes();
    const std::string lower = ToLower(bytes);
    ASSERT_EQ(lower.size(), bytes.size()) << where;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Small letters lie 32 above capitals: 'A' is 65 and 'a' is 97. Bytes from 0x80 up must
        // come back unchanged.
        const char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        EXPECT_EQ(lower[i], expected) << where << ": byte " << i + 1;
    }
}

TEST(TextHelpersTest, TrimTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b \r\n", "a b"},
        {"\t\t", ""},
        {"x", "x"},
        {"", ""},
        {" \r\n", ""},
        {"\va b\f", "\va b\f"},
        {"\r\n\tkeep-alive \t", "keep-alive"},
    };
    // Only spaces, tabs, carriage returns and line feeds are trimmed; the "\va b\f" row keeps its
    // vertical tab and form feed.
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(Trim(text), trimmed) << '"' << text << '"';
}

TEST(TextHelpersTest, ToLowerChangesOnlyAsciiCapitals) {
    EXPECT_EQ(ToLower("Content-Length"), "content-length");
    EXPECT_EQ(ToLower(""), "");
    // The s suffix keeps the NUL and what follows it; a plain literal would end at "A".
    EXPECT_EQ(ToLower("A\0Z"s), "a\0z"s);
    ExpectAsciiOnlyLowered("C locale");
    const CtypeLocaleScope scope;
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ExpectAsciiOnlyLowered("C.UTF-8");
}

TEST(TextHelpersTest, EqualsNoCaseTable) {
    // "[" and "{", like "@" and "`", differ by 32 just as letters do, so a comparison that merely
    // ignores that bit would wrongly match them.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"Range", "range", true},
        {"bytes=", "BYTES=", true},
        {"Keep-Alive", "kEEP-aLIVE", true},
        {"", "", true},
        {"a\0B"s, "A\0b"s, true},
        {"chunked", "chunke", false},
        {"chunked", "chunkee", false},
        {"a\0b"s, "a\0c"s, false},
        {"[", "{", false},
        {"@", "`", false},
        {"\xC0", "\xE0", false},
        {"Z", "z", true},
    };
    for (const auto& [a, b, equal] : cases) {
        // Both orders are checked, so a shorter first text is covered as well as a shorter second
        // one.
        EXPECT_EQ(EqualsNoCase(a, b), equal) << '"' << a << "\" \"" << b << '"';
        EXPECT_EQ(EqualsNoCase(b, a), equal) << '"' << b << "\" \"" << a << '"';
    }
}

// A single-byte locale is where the C library lowers bytes above 0x7F. The
// test builds one, as few systems ship it.
TEST(TextHelpersTest, ToLowerIgnoresASingleByteLocale) {
    const test::TempDir folder;
    const test::ProcessResult built =
        test::runProcess({"localedef", "-i", "en_US", "-f", "ISO-8859-1", (folder / "latin1").string()});
    if (built.exitCode != 0) GTEST_SKIP() << "localedef cannot build an ISO-8859-1 locale here";
    // LOCPATH tells the C library where to look for locales, so it must be set before the
    // setlocale call below.
    const test::ScopedEnv path("LOCPATH", folder.path().string());
    // Declared last, so the old locale returns before LOCPATH is restored and the folder goes
    // away.
    const CtypeLocaleScope scope;
    ASSERT_NE(std::setlocale(LC_CTYPE, "latin1"), nullptr);
    // Without this the checks below would prove little, as a locale that leaves 0xC0 alone cannot
    // mislead ToLower.
    ASSERT_EQ(std::tolower(0xC0), 0xE0) << "the locale lowers Latin-1 capitals";
    ExpectAsciiOnlyLowered("ISO-8859-1");
    EXPECT_FALSE(EqualsNoCase("\xC0", "\xE0")) << "only ASCII capitals match their small letters";
}

TEST(TextHelpersTest, GbkToUtf8Table) {
    for (const GbkCase& c : kGbkCases) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.name;
}

TEST(TextHelpersTest, GbkToUtf8LeavesTheLocaleAlone) {
    const CtypeLocaleScope scope;
    for (const char* locale : {"C", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
        const std::string before = std::setlocale(LC_CTYPE, nullptr);
        EXPECT_EQ(GbkToUtf8(kGbkTitle), kUtf8Title) << locale;
        // The failing path must leave the locale alone too, not just a conversion that succeeds.
        EXPECT_EQ(GbkToUtf8("\xd6\x20"), "") << locale;
        EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
    }
}

TEST(TextHelpersTest, ConvertAndLowerOnTwoThreadsAtOnce) {
    constexpr int kRounds = 2000;
    // Each thread counts into its own variable, so the counters need no lock.
    const auto work = [](int& wrong) {
        for (int i = 0; i < kRounds; ++i) {
            if (GbkToUtf8(kGbkTitle) != kUtf8Title) ++wrong;
            if (ToLower("Transfer-Encoding\xc0") != "transfer-encoding\xc0") ++wrong;
        }
    };
    int wrongA = 0;
    int wrongB = 0;
    {
        // The threads join at the end of this block, so both counters are final when they are
        // checked.
        std::jthread a(work, std::ref(wrongA));
        std::jthread b(work, std::ref(wrongB));
    }
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

TEST(TextHelpersTest, GbkFuzzSeedsAreTheTableCases) {
    std::map<std::string, std::string> seeds;
    for (const GbkCase& c : kGbkCases) {
        // The case with empty text gets no seed.
        if (!c.gbk.empty()) seeds.emplace(c.name, c.gbk);
    }
    test::expectCommittedFuzzSeeds("GbkTextFuzz", seeds);
}

}  // namespace
