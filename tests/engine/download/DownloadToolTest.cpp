// plimo-download as a separate process against lighttpd: a download killed
// mid-way resumes from what its side file recorded, and failures end the
// tool with their code.
#include "DownloadedBytes.h"
#include "EngineDoubles.h"
#include "support/ChildProcess.h"
#include "support/Lighttpd.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;

class DownloadToolTest : public testing::Test {
protected:
    // Runs before the test body, so the song is in the served folder by the time Serve starts the
    // server.
    void SetUp() override {
        fs::create_directories(dir_ / "root");
        test::writeFileBytes(dir_ / "root" / "song.mp3",
                             {reinterpret_cast<const std::uint8_t*>(song_.data()), song_.size()});
    }
    // An ASSERT only returns from this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    void Serve(int kbytesPerSecond) {
        server_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path(), kbytesPerSecond);
        ASSERT_TRUE(server_->started()) << "lighttpd did not start";
    }

    test::TempDir dir_;
    // 6291461 bytes. The extra 5 keep the length off any block boundary, and the fixed seed makes
    // the content the same in each run.
    const std::string song_ = test::seededBytes(6 * 1024 * 1024 + 5, 7);
    // Declared after dir_, so the server is destroyed before the folder it serves from.
    std::unique_ptr<test::LighttpdServer> server_;
};

TEST_F(DownloadToolTest, KilledDownloadResumesWhereItsSideFileEnds) {
    // The side file is rewritten every 5 s: slow enough that the first
    // record holds over 1 MiB and the file is far from whole for many
    // records after it, however late a loaded machine lets the test look.
    ASSERT_NO_FATAL_FAILURE(Serve(256));
    // Both runs get this same path, which is how the second finds the data and the side file of
    // the first.
    const fs::path data = dir_ / "song.cache";
    {
        test::ChildProcess tool({PLIMO_DOWNLOAD_TOOL, server_->url("song.mp3"), data.string()});
        ASSERT_TRUE(tool.started());
        ASSERT_TRUE(
            test::waitUntil([&] { return test::RecordedLength(data) >= 1024 * 1024; }, std::chrono::seconds(60)))
            << tool.output();
        // SIGKILL cannot be caught, so the tool gets no chance to write buffered bytes or a last
        // record.
        ASSERT_TRUE(tool.signal(SIGKILL));
        const auto ending = tool.waitForEnd();
        // Confirms that the signal ended the process. A tool that had finished or failed by itself
        // would prove nothing about resuming.
        ASSERT_TRUE(ending && ending->signal == SIGKILL);
    }
    // Read after the process has ended, so the value can no longer change before the second run
    // uses it.
    const std::int64_t recorded = test::RecordedLength(data);
    ASSERT_GT(recorded, 0);
    ASSERT_LT(recorded, static_cast<std::int64_t>(song_.size())) << "killed mid-way";

    // The rest comes from a server of its own, so that its log holds only
    // the resumed run's requests.
    const test::TempDir resumeDir;
    const test::LighttpdServer resumeServer(dir_ / "root", resumeDir.path());
    ASSERT_TRUE(resumeServer.started());
    const auto run = test::runProcess({PLIMO_DOWNLOAD_TOOL, resumeServer.url("song.mp3"), data.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The space after the 5 keeps a longer number beginning with 5 from matching.
    EXPECT_NE(run.output.find("state plimo-download 5 "), std::string::npos) << run.output;
    EXPECT_EQ(test::runProcess({"sha256sum", data.string()}).output.substr(0, 64), test::sha256Hex(song_));

    // lighttpd logs a request when its connection ends.
    ASSERT_TRUE(test::waitUntil([&] { return !test::RangeStarts(resumeServer.accessLog(), "song.mp3").empty(); }));
    // With a record of, say, 1310720 bytes, one request has to start at exactly 1310720 and none
    // below it.
    const auto starts = test::RangeStarts(resumeServer.accessLog(), "song.mp3");
    EXPECT_NE(std::find(starts.begin(), starts.end(), recorded), starts.end())
        << "the resumed run starts where the record ends\n"
        << resumeServer.accessLog();
    for (const std::int64_t start : starts)
        EXPECT_GE(start, recorded) << "no recorded byte is fetched again\n" << resumeServer.accessLog();
}

TEST_F(DownloadToolTest, FailureEndsTheToolWithItsCode) {
    ASSERT_NO_FATAL_FAILURE(Serve(0));
    const fs::path data = dir_ / "full.cache";
    // The data file opens, but writes to it fail for lack of space, which gives the same code 15
    // as in the task's own test.
    fs::create_symlink("/dev/full", data);
    const auto run = test::runProcess({PLIMO_DOWNLOAD_TOOL, server_->url("song.mp3"), data.string()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("state plimo-download 4 error=15 "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("state plimo-download 5 "), std::string::npos) << run.output;

    // The path argument is missing. This usage error ends with 2 before a download is reported.
    const auto usage = test::runProcess({PLIMO_DOWNLOAD_TOOL, "http://127.0.0.1:1/x"});
    EXPECT_EQ(usage.exitCode, 2);
}

TEST_F(DownloadToolTest, SliceListDownloadsTheFileAsSlices) {
    ASSERT_NO_FATAL_FAILURE(Serve(0));
    const fs::path source = dir_ / "root" / "song.mp3";
    // Cuts the song into piece0 to piece3: three pieces of 2000000 bytes and a last one of 291461.
    ASSERT_EQ(test::runProcess(
                  {"split", "-b", "2000000", "-d", "-a", "1", source.string(), (dir_ / "root" / "piece").string()})
                  .exitCode,
              0);
    std::string list = "[";
    for (int i = 0; i < 4; ++i) {
        const std::string name = "piece" + std::to_string(i);
        // Taken from the file, because the last piece is shorter than the others.
        const auto length = fs::file_size(dir_ / "root" / name);
        const std::string md5 = test::runProcess({"md5sum", (dir_ / "root" / name).string()}).output.substr(0, 32);
        // The comma goes before each entry but the first, so the list has no trailing comma, which
        // JSON does not allow.
        list += std::string(i ? "," : "") + R"({"index": )" + std::to_string(i) + R"(, "offset": )" +
                std::to_string(i * 2000000) + R"(, "length": )" + std::to_string(length) + R"(, "hash": ")" + md5 +
                R"(", "urls": [")" + server_->url(name) + R"("], "name": ")" + name + R"("})";
    }
    list += "]";
    const fs::path listFile = dir_ / "slices.json";
    test::writeFileBytes(listFile, {reinterpret_cast<const std::uint8_t*>(list.data()), list.size()});
    const fs::path target = dir_ / "song-whole.mp3";

    // "-" stands in the place of the URL, since each slice brings its own.
    const auto run = test::runProcess({PLIMO_DOWNLOAD_TOOL, "-", (dir_ / "song.slices").string(), "--slices",
                                       listFile.string(), "--target", target.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("state plimo-download 5 error=0 size=" + std::to_string(song_.size()) + " mode=3"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(test::runProcess({"sha256sum", target.string()}).output.substr(0, 64), test::sha256Hex(song_));
    // The working file must be gone once the target is complete.
    EXPECT_FALSE(fs::exists(dir_ / "song.slices"));

    const fs::path badList = dir_ / "bad.json";
    // Valid JSON with an empty slice object, so the refusal comes from the missing fields and not
    // from parsing.
    const std::string badText = "[{}]";
    test::writeFileBytes(badList, {reinterpret_cast<const std::uint8_t*>(badText.data()), badText.size()});
    const auto bad =
        test::runProcess({PLIMO_DOWNLOAD_TOOL, "-", (dir_ / "bad.slices").string(), "--slices", badList.string()});
    EXPECT_EQ(bad.exitCode, 2) << "a list with a slice missing its fields";
}

}  // namespace
