/*
 * Runs whole uploads of local files against a loopback server that acts as the service, and checks
 * both ends: the requests the server logged and the file it put together, and the records the page
 * was given. The uploader works asynchronously, so a test starts an upload, waits for a record, a
 * file of the server or an empty task table, and then reads the logs. Files such as hold.json,
 * release and once.json, written to the server's folder, hold an answer back or refuse a part at a
 * chosen point, which makes suspension, races and recovery repeatable.
 */
#include "CloudUploadServer.h"
#include "LibraryFixture.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "library/cloud/MusicCloudUploader.h"
#include "library/cloud/UploadModelBLL.h"
#include "platform/files/AtomicFile.h"
#include "player/playback/PlayingInfo.h"
#include "support/RecordedCalls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string kUploaderUser = "42";
const std::string kUploaderToken = "tok";

// Every record the page would receive, in the order it was published.
class PageRecords {
public:
    // The publisher keeps a bare pointer to this object, so the object must outlive the notifier
    // that calls it.
    MusicCloudUploaderNotifier::Publisher publisher() {
        return [this](const plat::Value& record) { records_.add(record); };
    }
    std::vector<plat::Value> all() const { return records_.snapshot(); }
    std::vector<plat::Value> of(const fs::path& file) const {
        std::vector<plat::Value> mine;
        for (const auto& record : all()) {
            if (record["path"].toString() == file.string()) mine.push_back(record);
        }
        return mine;
    }
    /// Waits until the file's last record is a completion or a failure.
    bool waitForEnd(const fs::path& file) const {
        // Status 1 is progress, 2 a completion and 0 a failure. Just the last record is looked at,
        // so a file that has already ended satisfies this at once; a second upload of the same
        // path needs another condition.
        return test::waitUntil(
            [&] {
                const auto mine = of(file);
                return !mine.empty() && mine.back()["status"].toInt() != 1;
            },
            test::scaled(60s));
    }

private:
    test::RecordedCalls<plat::Value> records_;
};

// The same seed gives the same bytes. Callers vary the seed within a table, so the files differ in
// content and thus in hash, the name under which the server keeps them. The bytes are returned for
// comparison with the assembled file.
std::string writeRandomFile(const fs::path& file, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    plat::writeFileAtomically(file, bytes);
    return bytes;
}

// The requests to one path, in order.
std::vector<plat::Value> requestsTo(const test::CloudUploadServer& server, const std::string& path) {
    std::vector<plat::Value> matching;
    for (const auto& request : server.requests()) {
        if (request["path"].toString() == path) matching.push_back(request);
    }
    return matching;
}

std::string queryValue(const plat::Value& request, const std::string& name) {
    return request["query"][name][0].toString();
}

std::vector<std::string> partNumbers(const test::CloudUploadServer& server) {
    std::vector<std::string> parts;
    for (const auto& request : requestsTo(server, "/multipart/upload"))
        parts.push_back(queryValue(request, "partnumber"));
    return parts;
}

class CloudUploaderTest : public test::LibraryDatabaseFixture {
protected:
    void SetUp() override {
        test::LibraryDatabaseFixture::SetUp();
        ASSERT_TRUE(db::succeeded(LibraryDatabase::open()));
    }

    void TearDown() override {
        // No chain may outlive the server, and no record the page.
        EXPECT_TRUE(test::waitUntil([&] { return uploader->taskCount() == 0; }, test::scaled(60s)))
            << "a task is still in the table";
        // Comes after the wait for the tasks, so that what their last steps published has been
        // delivered before the page goes.
        notifier->sync();
    }

    void upload(const fs::path& file) {
        uploader->resumeUploadMusicFilePath(file.string(), kUploaderUser, kUploaderToken);
    }

    fs::path file(const std::string& name) const { return files / name; }

    std::string hashOf(const fs::path& path) const { return PlayingInfo::getLocalHashWithPath(path).value_or(""); }

    // The order of the members matters: the addresses need the server's port, the notifier needs
    // the page, and the uploader needs the notifier. Destruction runs the other way, so the
    // uploader is let go first and the server stops after the configuration is restored.
    test::TempDir files;
    test::CloudUploadServer server{true};
    test::ScopedCloudAddresses addresses{server.url("/auth"), server.url("/init")};
    PageRecords page;
    std::shared_ptr<MusicCloudUploaderNotifier> notifier =
        std::make_shared<MusicCloudUploaderNotifier>(page.publisher());
    std::shared_ptr<MusicCloudUploader> uploader = std::make_shared<MusicCloudUploader>(notifier);
};

TEST_F(CloudUploaderTest, FourFilesAtOnceUploadThreeAtATimeAndAssembleExactly) {
    // The sizes sit at the edges of the part size, 524288 bytes: nothing, less than one part,
    // exactly one, and two parts with one byte over, as 2 * 524288 + 1 = 1048577. An empty file
    // has no part at all, but still ends with a completion.
    const struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> parts;
    } cases[] = {
        {"empty.dat", 0, {}},
        {"one.dat", 1, {1}},
        {"half.dat", 524288, {524288}},
        {"over.dat", 1048577, {524288, 524288, 1}},
    };
    std::map<std::string, std::string> contents;
    for (unsigned i = 0; i < std::size(cases); ++i)
        contents[cases[i].name] = writeRandomFile(file(cases[i].name), cases[i].size, i);

    // Every first part waits for the release: the three sessions that run
    // at once are all open before any of them can end.
    server.writeFile("hold.json", R"({"partnumber": 1})");
    // A state file that isn't there yet, or can't be parsed, counts as no open session, so the
    // wait below goes on.
    const auto openSessions = [&] {
        const auto state = plat::json::parse(plat::readWholeFile(server.folder() / "open.json").value_or(""));
        return state ? (*state)["open"].toInt() : 0;
    };

    // Neither an empty path nor a path that is no text makes a task.
    uploader->resumeUploadMusicFilePath("", kUploaderUser, kUploaderToken);
    uploader->resumeUploadMusicFilePath(plat::Value(7), kUploaderUser, kUploaderToken);
    EXPECT_EQ(uploader->taskCount(), 0u);
    // This file has no first part to be held, so it can end while the others wait; the other three
    // have one each and stay open until the release.
    upload(file("empty.dat"));
    uploader->resumeUploadMusicFilePath(plat::Value{{"path", file("one.dat").string()}}, kUploaderUser, kUploaderToken);
    upload(file("half.dat"));
    upload(file("over.dat"));
    ASSERT_TRUE(test::waitUntil([&] { return openSessions() == 3; }, test::scaled(60s))) << "three sessions at once";
    server.writeFile("release", "answer");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(page.waitForEnd(file(c.name)));
        const std::string hash = hashOf(file(c.name));
        // A missing file reads as none, which differs from "", so the empty upload must have
        // produced a file as well.
        EXPECT_EQ(plat::readWholeFile(server.folder() / "files" / hash), contents[c.name]) << "assembled file";
        EXPECT_FALSE(UploadModelBLL().dicWithKey(hash)) << "the resume record outlived the upload";

        // Progress in parts, then one completion.
        const auto records = page.of(file(c.name));
        ASSERT_EQ(records.size(), c.parts.size() + 1);
        std::size_t held = 0;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            held += c.parts[i];
            EXPECT_EQ(records[i]["status"].toInt(), 1);
            // For over.dat the fractions are 524288 / 1048577, 1048576 / 1048577 and 1. For
            // empty.dat the loop doesn't run, so nothing is divided by zero.
            EXPECT_FLOAT_EQ(static_cast<float>(records[i]["progress"].toDouble()),
                            static_cast<float>(held) / static_cast<float>(c.size));
            EXPECT_GT(records[i]["speed"].toInt(), 0);
        }
        EXPECT_EQ(records.back()["status"].toInt(), 2);
        EXPECT_EQ(records.back()["progress"].toInt(), 1);
        EXPECT_EQ(records.back()["hash"].toString(), hash);

        // The parts of files that upload together are mixed in the log, so they are picked by
        // hash; within one file the sizes must still come in order.
        std::vector<std::int64_t> sent;
        for (const auto& request : requestsTo(server, "/multipart/upload")) {
            if (queryValue(request, "filename") == hash) sent.push_back(request["body_length"].toInt());
        }
        EXPECT_EQ(sent, std::vector<std::int64_t>(c.parts.begin(), c.parts.end()));
        std::vector<std::string> completes;
        for (const auto& request : requestsTo(server, "/multipart/complete")) {
            if (queryValue(request, "filename") == hash) completes.push_back(queryValue(request, "partnumber"));
        }
        // The completing request names the number of parts, so empty.dat sends 0 and over.dat 3.
        EXPECT_EQ(completes, std::vector<std::string>{std::to_string(c.parts.size())});
    }
    const plat::Value open =
        plat::json::parse(plat::readWholeFile(server.folder() / "open.json").value_or("")).value_or(plat::Value());
    EXPECT_EQ(open["open"].toInt(), 0);
    // Equality covers both directions: a maximum of 4 would break the limit, and one of 2 would
    // mean the uploads didn't overlap as they should.
    EXPECT_EQ(open["max_open"].toInt(), 3) << "sessions open at once";
}

TEST_F(CloudUploaderTest, AFileTheServiceHoldsSucceedsWithoutAPartAndExactPartsEndWithTheirNumber) {
    const std::string content = writeRandomFile(file("two.dat"), 1048576, 9);
    const std::string hash = hashOf(file("two.dat"));
    upload(file("two.dat"));
    ASSERT_TRUE(page.waitForEnd(file("two.dat")));
    // 1048576 is exactly 2 * 524288, so no empty third part may follow.
    EXPECT_EQ(partNumbers(server), (std::vector<std::string>{"1", "2"}));
    const auto completes = requestsTo(server, "/multipart/complete");
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_EQ(queryValue(completes[0], "partnumber"), "2");
    EXPECT_EQ(queryValue(completes[0], "md5"), hash);
    // The completion record doesn't prove that the task has left the table, and the next upload
    // has to start as a new one.
    ASSERT_TRUE(test::waitUntil([&] { return uploader->taskCount() == 0; }, test::scaled(30s)));

    // Now the service's init answers with the file's name.
    upload(file("two.dat"));
    // Two progress records and one completion are there already, so a fourth record is the end of
    // the second upload; waitForEnd() would return at once on the earlier completion.
    ASSERT_TRUE(test::waitUntil([&] { return page.of(file("two.dat")).size() == 4; }, test::scaled(60s)));
    EXPECT_EQ(page.of(file("two.dat")).back()["status"].toInt(), 2);
    EXPECT_EQ(partNumbers(server).size(), 2u) << "no part sent again";
    EXPECT_EQ(requestsTo(server, "/multipart/complete").size(), 1u);
}

TEST_F(CloudUploaderTest, ASuspendedUploadSendsNoFurtherPartUntilResumed) {
    const std::string content = writeRandomFile(file("four.dat"), 4 * 524288, 3);
    server.writeFile("hold.json", R"({"partnumber": 2})");
    upload(file("four.dat"));
    // Part 2 is now at the server with its answer held back, so the suspension falls while that
    // part is in flight.
    ASSERT_TRUE(test::waitUntil([&] { return server.exists("held"); }, test::scaled(60s)));

    uploader->suspendUploadMusicFile(file("four.dat").string());
    // The suspension runs on the upload queue; nothing of this chain waits there now.
    ZQDispatch::getUploadQueue()->barrierSync([] {});
    server.writeFile("release", "answer");
    ASSERT_TRUE(test::waitUntil([&] { return page.of(file("four.dat")).size() == 2; }, test::scaled(60s)))
        << "the part in flight reports its progress";
    EXPECT_EQ(partNumbers(server), (std::vector<std::string>{"1", "2"})) << "a part was sent while suspended";
    EXPECT_EQ(uploader->taskCount(), 1u) << "a suspended task stays in the table";

    upload(file("four.dat"));
    ASSERT_TRUE(page.waitForEnd(file("four.dat")));
    EXPECT_EQ(page.of(file("four.dat")).back()["status"].toInt(), 2);
    // The upload goes on from part 3; parts 1 and 2 aren't sent again.
    EXPECT_EQ(partNumbers(server), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(plat::readWholeFile(server.folder() / "files" / hashOf(file("four.dat"))), content);
}

TEST_F(CloudUploaderTest, AResumeWhileTheSuspendedPartIsInFlightKeepsOneChain) {
    const std::string content = writeRandomFile(file("race.dat"), 3 * 524288, 4);
    server.writeFile("hold.json", R"({"partnumber": 2})");
    upload(file("race.dat"));
    ASSERT_TRUE(test::waitUntil([&] { return server.exists("held"); }, test::scaled(60s)));
    uploader->suspendUploadMusicFile(file("race.dat").string());
    // Lets the suspension take effect before the resume is asked for. The second barrier drains
    // the queue again before part 2 is answered, so the answer finds a task that was stopped and
    // started again.
    ZQDispatch::getUploadQueue()->barrierSync([] {});
    upload(file("race.dat"));
    ZQDispatch::getUploadQueue()->barrierSync([] {});
    server.writeFile("release", "answer");

    ASSERT_TRUE(page.waitForEnd(file("race.dat")));
    EXPECT_EQ(page.of(file("race.dat")).back()["status"].toInt(), 2);
    // If the resume had begun a second chain beside the one waiting for part 2, a part number
    // would appear twice.
    EXPECT_EQ(partNumbers(server), (std::vector<std::string>{"1", "2", "3"})) << "each part once";
    EXPECT_EQ(plat::readWholeFile(server.folder() / "files" / hashOf(file("race.dat"))), content);
}

TEST_F(CloudUploaderTest, RefusedPartsRecoverInANewOrTheSameSession) {
    // The first session takes two inits. Code 10000 drops the session and costs one more, 3 in
    // all, and the parts start over at 1. Code 10001 keeps the session, so there are 2 inits and
    // just part 2 is sent again.
    const struct Case {
        const char* name;
        std::int64_t code;
        std::vector<std::string> parts;
        std::size_t inits;  // with and without authorisation
    } cases[] = {
        {"session lost: a new session from part 1", 10000, {"1", "2", "1", "2", "3"}, 3},
        {"count lost: the service's count in the same session", 10001, {"1", "2", "2", "3"}, 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A server for each case starts with an empty log, so counts don't carry over. Its
        // addresses override the fixture's for this iteration, and the fixture's come back at the
        // end of it.
        test::CloudUploadServer service(true);
        test::ScopedCloudAddresses serviceAddresses(service.url("/auth"), service.url("/init"));
        const fs::path path = file("recover" + std::to_string(i) + ".dat");
        const std::string content = writeRandomFile(path, 2 * 524288 + 10, 20 + static_cast<unsigned>(i));
        // The text is joined so that the braces close after the code, as in "error_code": 10000}}.
        // Part 2 is refused a single time, so the retry goes through.
        service.writeFile("once.json", R"({"/multipart/upload": {"partnumber": 2, "status": 0, "error_code": )" +
                                           std::to_string(c.code) + "}}");
        upload(path);
        ASSERT_TRUE(page.waitForEnd(path));
        EXPECT_EQ(page.of(path).back()["status"].toInt(), 2);
        EXPECT_EQ(partNumbers(service), c.parts);
        EXPECT_EQ(requestsTo(service, "/init").size(), c.inits);
        EXPECT_EQ(plat::readWholeFile(service.folder() / "files" / hashOf(path)), content);
        // The server and its addresses end with the iteration, so no task may still be using them.
        ASSERT_TRUE(test::waitUntil([&] { return uploader->taskCount() == 0; }, test::scaled(30s)));
    }
}

TEST_F(CloudUploaderTest, FailuresReachThePageWithTheirMessageAndError) {
    // The scripts field answers a path the same way each time, the once field a single time. The
    // message of a failed part carries its number, the bytes uploaded before it and the code: with
    // part 2 refused, part 1 has gone through, hence 524288. A successful reply without an
    // authorisation ends the task without a record.
    const struct Case {
        const char* name;
        plat::Value scripts;
        std::string once;
        std::string message;  // "" when no record is sent
        std::int64_t code;
    } cases[] = {
        {"authorisation refused", plat::Value{{"/auth", plat::Value{{"status", 0}, {"error_code", 123}}}}, "",
         "授权上传时出错", 123},
        {"no authorisation granted",
         plat::Value{{"/auth", plat::Value{{"status", 1}, {"data", plat::Value{{"x", 1}}}}}}, "", "", 0},
        {"init refused", plat::Value{{"/init", plat::Value{{"status", 0}, {"error_code", 456}}}}, "",
         "初始化上传时出错", 456},
        {"part refused", plat::Value::mutableDictionary(), R"({"/multipart/upload": {"status": 0, "error_code": 777}})",
         "分块上传失败，失败块:1, 已上传长度:0, 错误码：777", 777},
        {"later part refused", plat::Value::mutableDictionary(),
         R"({"/multipart/upload": {"partnumber": 2, "status": 0, "error_code": 778}})",
         "分块上传失败，失败块:2, 已上传长度:524288, 错误码：778", 778},
        {"count lost every time", plat::Value{{"/multipart/upload", plat::Value{{"status", 0}, {"error_code", 10001}}}},
         "", "分块上传失败，失败块:1, 已上传长度:0, 错误码：10001", 10001},
        {"session lost every time",
         plat::Value{{"/multipart/upload", plat::Value{{"status", 0}, {"error_code", 10000}}}}, "",
         "分块上传失败，失败块:1, 已上传长度:0, 错误码：10000", 10000},
        {"complete refused", plat::Value{{"/multipart/complete", plat::Value{{"status", 0}, {"error_code", 888}}}}, "",
         "上传完成，但告知服务完成时出错", 888},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        test::CloudUploadServer service(true);
        test::ScopedCloudAddresses serviceAddresses(service.url("/auth"), service.url("/init"));
        service.setScripts(c.scripts);
        if (!c.once.empty()) service.writeFile("once.json", c.once);
        const fs::path path = file("fail" + std::to_string(i) + ".dat");
        writeRandomFile(path, 524288 + 100, 40 + static_cast<unsigned>(i));
        upload(path);
        // Waits on the table rather than on a record, as one case ends without a record.
        ASSERT_TRUE(test::waitUntil([&] { return uploader->taskCount() == 0; }, test::scaled(60s)));
        if (c.message.empty()) {
            notifier->sync();
            EXPECT_TRUE(page.of(path).empty());
            continue;
        }
        ASSERT_TRUE(page.waitForEnd(path));
        const plat::Value failure = page.of(path).back();
        EXPECT_EQ(failure["status"].toInt(), 0);
        EXPECT_EQ(failure["error_msg"].toString(), c.message);
        EXPECT_EQ(failure["error_code"].toInt(), c.code);
        EXPECT_NE(failure["error"].toString().find("Code=" + std::to_string(c.code)), std::string::npos);
        if (c.code == 10001 || c.code == 10000) {
            // One first try and three recoveries make 4 sends, for the lost count and the lost
            // session alike; the limit keeps a service that refuses each time from being asked
            // forever.
            EXPECT_EQ(partNumbers(service).size(), 4u) << "three recoveries, then the task gives up";
        }
    }
}

TEST_F(CloudUploaderTest, AFileRemovedMidUploadFailsWithTheUserOperationError) {
    const fs::path path = file("gone.dat");
    writeRandomFile(path, 2 * 524288, 60);
    // Taken while the file exists, since there is nothing to hash after the removal.
    const std::string hash = hashOf(path);
    server.writeFile("hold.json", R"({"partnumber": 1})");
    upload(path);
    ASSERT_TRUE(test::waitUntil([&] { return server.exists("held"); }, test::scaled(60s)));
    // Part 1 is already at the server and part 2 is still to be sent, so the loss shows up when
    // the upload goes on after the release.
    fs::remove(path);
    server.writeFile("release", "answer");
    ASSERT_TRUE(page.waitForEnd(path));
    const plat::Value failure = page.of(path).back();
    EXPECT_EQ(failure["status"].toInt(), 0);
    EXPECT_EQ(failure["error_msg"].toString(), "找不到本地文件");
    EXPECT_EQ(failure["error_code"].toInt(), 30015);
    EXPECT_EQ(failure["hash"].toString(), hash) << "the task's hash stands in for the missing file's";
}

}  // namespace
