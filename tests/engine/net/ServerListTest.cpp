/*
 * Feeds plain and packed server lists to TServerGroup and checks which groups come out. The packed
 * inputs come from a separate python3 process rather than engine code, so the unpacking is tested
 * against streams it had no part in making. Most tests set a list and then compare a one-line
 * rendering of a group; others query counts and picks, or call the unpacking directly. A refused
 * text has to leave an earlier list untouched.
 */
#include "engine/net/server/ServerList.h"
#include "engine/net/server/TServerGroup.h"

#include "support/Files.h"
#include "support/FuzzSeeds.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using communicate::detail::TServerGroup;

enum class PackedStream { Whole, Cut };

// A packed list made by Python's zlib: `mark` (two hexadecimal digits) and
// the hexadecimal digits of the stream, upper-case as the service writes it
// unless `lowerCase`.
std::string PythonPackedList(const std::string& plain, const std::string& mark = "FE",
                             PackedStream stream = PackedStream::Whole, bool lowerCase = false) {
    // The script reads its arguments in a fixed order: file of the plain text, mark, "cut" or
    // "whole", "lower" or "upper". The case change covers the mark too, so "fe" with upper-case
    // output would come back as "FE".
    const std::string script =
        "import sys, zlib\n"
        "stream = zlib.compress(open(sys.argv[1], 'rb').read())\n"
        "if sys.argv[3] == 'cut': stream = stream[:len(stream) // 2]\n"
        "text = sys.argv[2] + stream.hex()\n"
        "sys.stdout.write(text.lower() if sys.argv[4] == 'lower' else text.upper())\n";
    // The plain text travels in a file, so its size is not bound by the limits on command-line
    // arguments; one caller packs more than the largest accepted list.
    test::TempDir dir;
    test::writeFileBytes(dir / "plain", std::vector<std::uint8_t>(plain.begin(), plain.end()));
    const test::ProcessResult result =
        test::runProcess({"python3", "-c", script, (dir / "plain").string(), mark,
                          stream == PackedStream::Cut ? "cut" : "whole", lowerCase ? "lower" : "upper"});
    EXPECT_EQ(result.exitCode, 0) << "python3 zlib";
    return result.output;
}

// The download centre's built-in list: twelve servers of type 18.
std::string BuiltInPlainList() {
    // Gives ";18:h1:6610,h2:6611," and so on up to "h12:6621;".
    std::string plain = ";18:";
    for (int i = 0; i < 12; ++i) {
        plain += (i ? "," : "") + std::string("h") + std::to_string(i + 1) + ":" + std::to_string(6610 + i);
    }
    return plain + ";";
}

// Shows host-balance entries before the slash and levels after it. Each level is led by a space
// and each of its entries ends in a comma, so "/ a:1,b:2, c:3," means no host balance and two
// levels. A group that does not exist gives "none".
std::string RenderServerListGroup(const TServerGroup& groups, std::int32_t key) {
    const auto group = groups.Group(key);
    if (!group) return "none";
    std::string text;
    for (const auto& entry : group->hostBalance) text += entry.host + ":" + std::to_string(entry.port) + " ";
    text += "/";
    for (const auto& level : group->levels) {
        text += " ";
        for (const auto& entry : level) text += entry.host + ":" + std::to_string(entry.port) + ",";
    }
    return text;
}

TEST(ServerListTest, PackedListsFillTheGroupsAsTheirPlainForm) {
    TServerGroup groups;
    // With 1 as the second argument the servers land in the levels, where "|" starts a new level;
    // with 0, as further down, they land in the host-balance list.
    ASSERT_TRUE(groups.SetList(PythonPackedList(";18:a:1,b:2|c:3;70:d:4"), 1));
    EXPECT_EQ(RenderServerListGroup(groups, 18), "/ a:1,b:2, c:3,");
    EXPECT_EQ(RenderServerListGroup(groups, 70), "/ d:4,");
    EXPECT_EQ(groups.Group(18)->history, (std::vector<std::uint32_t>{0xFFFFFFFF, 0, 0}));

    ASSERT_TRUE(groups.SetList(PythonPackedList(";70:e:5", "fe", PackedStream::Whole, true), 0)) << "lower-case digits";
    // The level entry from the first call is still there: filling one half of a group does not
    // clear the other.
    EXPECT_EQ(RenderServerListGroup(groups, 70), "e:5 / d:4,");
}

TEST(ServerListTest, TheBuiltInListFillsTheHostBalanceList) {
    const std::string packed = PythonPackedList(BuiltInPlainList());
    ASSERT_TRUE(packed.starts_with("FE78"));
    TServerGroup groups;
    ASSERT_TRUE(groups.SetList(packed, 0));
    // The list names only type 18, yet all queries here use 44 and must find its twelve servers.
    EXPECT_EQ(groups.Count(44), 12);
    EXPECT_EQ(groups.CurrentIndex(44), 0);
    // The pick wraps by the number of servers: seed 12 gives h1:6610 again, and 1000 % 12 = 4
    // gives h5:6614.
    for (const std::int32_t seed : {0, 5, 11, 12, 1000}) {
        const auto picked = groups.Pick(seed, 44, -1);
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->host, "h" + std::to_string(seed % 12 + 1));
        EXPECT_EQ(picked->port, 6610 + seed % 12);
    }
}

TEST(ServerListTest, RefusedTextsChangeNothing) {
    // Together with the seven characters of ";18:z:1" this goes seven bytes past the cap.
    const std::string oneMiB(communicate::detail::kMaxPlainServerList, ';');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"mark-ff", PythonPackedList(";18:z:1", "FF")},
        {"mark-00", PythonPackedList(";18:z:1", "00")},
        {"mark-alone", "FE"},
        {"not-zlib", "FE55555555555555"},
        {"cut-stream", PythonPackedList(";18:z:1,y:2,x:3,w:4,v:5,u:6", "FE", PackedStream::Cut)},
        {"no-semicolon-inside", PythonPackedList("18:z:1")},
        {"plain-without-semicolon", "18:z:1"},
        {"above-one-mib", PythonPackedList(";18:z:1" + oneMiB)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        TServerGroup groups;
        // Each case starts from a known list, so a refused text that cleared or replaced anything
        // would show in the rendering.
        ASSERT_TRUE(groups.SetList(";18:a:1", 1));
        EXPECT_FALSE(groups.SetList(text, 1));
        EXPECT_FALSE(groups.SetList(text, 0));
        EXPECT_EQ(RenderServerListGroup(groups, 18), "/ a:1,");
    }
}

TEST(ServerListTest, APlainTextOfExactlyTheCapInflates) {
    const std::string head = ";18:z:1;";
    // The head counts towards the cap, so the filler is shortened by its eight characters.
    const std::string plain = head + std::string(communicate::detail::kMaxPlainServerList - head.size(), ';');
    const auto unpacked = communicate::detail::UnpackServerList(PythonPackedList(plain));
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(*unpacked, plain);
}

TEST(ServerListTest, FuzzSeeds) {
    // Three of the four seeds are packed anew by Python on each run.
    test::expectCommittedFuzzSeeds("ServerListFuzz",
                                   {
                                       {"plain-list", ";18:a:1,b:2|c:3;70:d:4;0:e:5,f:0;;x;-1:g:1"},
                                       {"packed-list", PythonPackedList(";18:h:9|a:1,b:2;10008:x:5;")},
                                       {"built-in-list", PythonPackedList(BuiltInPlainList())},
                                       {"mark-ff", PythonPackedList(";18:z:1", "FF")},
                                   });
}

}  // namespace
