/*
 * Runs the upload tool as a real process, kills it in the middle of a part and checks that a
 * second run carries on from there. The two processes share only the home folder, the file and the
 * server, so whatever the second run knows of the first must come from disk or from the service.
 * The server's request list then shows which parts each run sent.
 */
#include "CloudUploadServer.h"
#include "platform/files/AtomicFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// plimo-upload of one file against the service, with its home folder.
std::vector<std::string> uploadCommand(const test::CloudUploadServer& server, const std::filesystem::path& file) {
    return {PLIMO_UPLOAD_TOOL, file.string(),
            "--user",          "42",
            "--token",         "tok",
            "--config",        "NetworkOptionMusicCloud_Auth=" + server.url("/auth"),
            "--config",        "NetworkOptionMusicCloud_Init=" + server.url("/init")};
}

// Keeps the order of arrival and repeated parts. A start index leaves out the requests of an
// earlier run.
std::vector<std::string> crashRequestedParts(const test::CloudUploadServer& server, std::size_t from = 0) {
    std::vector<std::string> parts;
    const auto requests = server.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        if (requests[i]["path"].toString() == "/multipart/upload")
            parts.push_back(requests[i]["query"]["partnumber"][0].toString());
    }
    return parts;
}

TEST(CloudUploadCrash, ASecondRunResumesAfterThePartsTheServiceHolds) {
    test::TempDir home;
    test::TempDir files;
    const std::filesystem::path file = files / "three.dat";
    // A fixed seed gives the same 3 MiB on every run; they go up as the six parts expected below.
    std::mt19937 random(7);
    std::string content(3 * 1024 * 1024, '\0');
    for (auto& byte : content) byte = static_cast<char>(random());
    plat::writeFileAtomically(file, content);
    // The tool ends with the dispatch queues' threads still running, and the
    // leak checker does not find OpenSSL's per-thread state they hold
    // through glibc's thread-specific blocks; the in-process upload tests
    // check the same code for leaks.
    const std::vector<std::string> environment{"PLIMO_HOME=" + home.path().string(), "ASAN_OPTIONS=detect_leaks=0"};

    test::CloudUploadServer server(true);
    // Written before the tool starts, or the first run could get past part 4 before the hold is in
    // place.
    server.writeFile("hold.json", R"({"partnumber": 4})");
    {
        test::ChildProcess first(uploadCommand(server, file), environment);
        // The "held" file is the sign that part 4 has reached the server, so the kill lands after
        // parts 1 to 3.
        ASSERT_TRUE(test::waitUntil([&] { return server.exists("held"); }, test::scaled(60s)));
        // SIGKILL cannot be caught, so the tool has no chance to save anything on its way out.
        ASSERT_TRUE(first.signal(SIGKILL));
        const auto ending = first.waitForEnd(test::scaled(30s));
        ASSERT_TRUE(ending);
        EXPECT_EQ(ending->signal, SIGKILL);
    }
    // The part the crash cut off never reaches the service.
    server.writeFile("release", "drop");
    // The second run sends part 4 again and must not meet the hold.
    std::filesystem::remove(server.folder() / "hold.json");
    // Requests from this index on belong to the second run.
    const std::size_t before = server.requests().size();

    test::ChildProcess second(uploadCommand(server, file), environment);
    const auto ending = second.waitForEnd(test::scaled(60s));
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitCode, 0) << second.output();

    const auto requests = server.requests();
    std::vector<std::string> paths;
    for (std::size_t i = before; i < requests.size(); ++i) paths.push_back(requests[i]["path"].toString());
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), "/multipart/query/partnumber") << "the resume record was not used";
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/init"), 0);
    EXPECT_EQ(crashRequestedParts(server, before), (std::vector<std::string>{"4", "5", "6"}));
    // Over both runs part 4 appears twice, once cut off and once sent again, while parts 1 to 3
    // went up only in the first run.
    EXPECT_EQ(crashRequestedParts(server), (std::vector<std::string>{"1", "2", "3", "4", "4", "5", "6"}));
    std::string hash;
    for (const auto& request : requests) {
        if (request["path"].toString() == "/multipart/complete") hash = request["query"]["filename"][0].toString();
    }
    // The finished file is stored under the name given in the complete request. Comparing all of
    // it shows that the parts of both runs were joined in the right order.
    EXPECT_EQ(plat::readWholeFile(server.folder() / "files" / hash), content);
}

}  // namespace
