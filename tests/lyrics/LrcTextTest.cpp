/*
 * Checks how lrcParseToDictionary turns time-tagged lines into key lines: which lines count, their
 * begins in milliseconds and their durations. A table fixes the edge cases, and a last test
 * compares the begins with those ffmpeg reads from the same text, so it needs an ffmpeg program
 * that can be started by name.
 */
#include "lyrics/parser/ParseStringToArray.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

LyricLine lrc(std::uint64_t begin, std::uint64_t duration, const std::string& text) {
    // An LRC line has no word times, so its whole text is one word that starts at 0 and lasts as
    // long as the line.
    return LyricLine(begin, duration, text, std::vector<LyricWord>{{0, duration, text}});
}

TEST(LrcText, ReadsCountedLinesInFileOrder) {
    struct Case {
        const char* text;
        std::optional<std::vector<LyricLine>> lines;
    };
    // A duration is the next line's begin less its own, 3500 - 1000 = 2500. It is 0 for the last
    // line and when the next begin is earlier or equal, as with 5000 before 1000. Digits after the
    // third of the fraction are ignored, and a tag without a fraction does not count.
    const Case cases[] = {
        {"[00:01.000]a\n[00:03.500]b", std::vector{lrc(1000, 2500, "a"), lrc(3500, 0, "b")}},
        {"[00:05.000]late\n[00:01.000]early", std::vector{lrc(5000, 0, "late"), lrc(1000, 0, "early")}},
        {"[00:05.00][00:40.00]chorus", std::vector{lrc(5000, 0, "[00:40.00]chorus")}},
        {"[00:01.5]a\r\n", std::vector{lrc(1500, 0, "a\r")}},
        {"[01:02.5]a\n[01:02.50]b\n[01:02.500]c\n[01:02.5009]d",
         std::vector{lrc(62500, 0, "a"), lrc(62500, 0, "b"), lrc(62500, 0, "c"), lrc(62500, 0, "d")}},
        {"[ar:x]\n[offset:200]\n[ti:y]", std::nullopt},
        {"[00:05]a", std::nullopt},
        // A "]" before the "[" cannot be read; a tag without ":" is ignored.
        {"]x[1.2]\n[5.00]a\n[00:02.00]b", std::vector{lrc(2000, 0, "b")}},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lrcParseToDictionary(c.text).keyLines, c.lines);
    }
}

TEST(LrcText, EmptyResultIsAnEmptyDictionary) {
    EXPECT_EQ(lrcParseToDictionary("[ar:x]").toValue(), plat::Value(plat::Dictionary{}));
}

// ffmpeg's LRC demuxer is the outside reader of the begin times.
TEST(LrcText, BeginsAgreeWithFfmpeg) {
    const std::string text =
        "[ti:oracle]\n[00:00.10]one\n[00:01.5]two\n[00:02.25]three\n[00:03.125]four\n[01:02.50]five\n[12:34.56]six\n";
    test::TempDir folder;
    const auto path = folder / "t.lrc";
    test::writeFileBytes(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const test::ProcessResult result =
        test::runProcess({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "srt", "-"});
    ASSERT_EQ(result.exitCode, 0);

    std::vector<std::uint64_t> expected;
    std::istringstream srt(result.output);
    for (std::string line; std::getline(srt, line);) {
        unsigned hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
        // SRT also has counters, texts and blank lines; only the lines with the arrow carry times.
        if (line.find(" --> ") == std::string::npos) continue;
        ASSERT_EQ(std::sscanf(line.c_str(), "%u:%u:%u,%u", &hours, &minutes, &seconds, &milliseconds), 4) << line;
        // The tag 12:34.56 comes back as 00:12:34,560, which gives (12 * 60 + 34) * 1000 + 560 =
        // 754560.
        expected.push_back(((hours * 60ull + minutes) * 60 + seconds) * 1000 + milliseconds);
    }
    const auto lines = lrcParseToDictionary(text).keyLines;
    ASSERT_TRUE(lines);
    std::vector<std::uint64_t> begins;
    for (const LyricLine& line : *lines) begins.push_back(line.begin());
    EXPECT_EQ(begins, expected);
    // Keeps two equally short lists from passing as agreement.
    EXPECT_EQ(begins.size(), 6u);
}

}  // namespace
