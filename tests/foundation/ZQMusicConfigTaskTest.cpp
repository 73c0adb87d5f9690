/*
 * Checks how ZQMusicConfigTask fills a configuration entity from the bundle, from an enciphered
 * local copy and from pages of a server. Each fixture test starts without a local copy and with an
 * empty temporary bundle. Server replies come from a script that also notes the cursors asked for,
 * so the tests can see both what was requested and what was made of the answers. An update has to
 * collect all its pages before it stores, saves and announces anything, and a failure on the way
 * must leave the entity as it was. Files are checked through openssl and Python, not only through
 * the program's own code.
 */
#include "foundation/config/ZQMusicConfigTask.h"

#include "StoreFixture.h"
#include "foundation/config/ConfigPages.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/files/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/value/Json.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/RecordedCalls.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <deque>

using plat::Value;

namespace {

// An error, when set, marks a failed request; its reply is then left absent.
struct Page {
    Value reply;
    std::optional<BaseError> error;
};

// The next cursor sits beside the profile, not in it. A cursor_id inside the profile is an
// ordinary setting that is stored with the others, which is why the tests often give the number
// twice.
Page page(bool more, std::int64_t nextCursor, plat::Dictionary profile) {
    return {Value{{"status", 1},
                  {"data", Value{{"need_next_time", more ? 1 : 0},
                                 {"cursor_id", nextCursor},
                                 {"profile", Value(std::move(profile))}}}},
            std::nullopt};
}

Page failure() { return {{}, BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeServer, 20001, "busy")}; }

/// Pages served in order to the requests the task makes; records the cursors asked.
class ScriptedPages {
public:
    explicit ScriptedPages(std::deque<Page> pages) : pages_(std::move(pages)) {}

    ConfigPageRequestFactory factory() {
        // A new request object is made for each call, but they all work on this one script. The
        // script is captured by address and must outlive the task that holds the factory.
        return [this] { return std::make_unique<Request>(*this); };
    }
    std::vector<std::int64_t> cursors() const {
        std::lock_guard lock(mutex_);
        return cursors_;
    }

private:
    class Request final : public ConfigPageRequest {
    public:
        explicit Request(ScriptedPages& script) : script_(script) {}
        Value downLoadConfigWithCursorId(std::int64_t cursorId, std::optional<BaseError>& error) override {
            std::lock_guard lock(script_.mutex_);
            // The cursor is noted before the script is checked for pages, so a request too many
            // appears in cursors() as well as failing.
            script_.cursors_.push_back(cursorId);
            if (script_.pages_.empty()) {
                // An exhausted script answers with an error, so a task that asks for too much
                // fails its test and does not wait for a page.
                error = BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeClient, -1, "no page scripted");
                return {};
            }
            Page next = std::move(script_.pages_.front());
            script_.pages_.pop_front();
            // The assignment is made on success too, where it clears an error that the caller's
            // variable may still hold.
            error = std::move(next.error);
            return next.reply;
        }

    private:
        ScriptedPages& script_;
    };

    mutable std::mutex mutex_;
    std::deque<Page> pages_;
    std::vector<std::int64_t> cursors_;
};

struct Posted {
    std::string name;
    Value userInfo;
    bool onMainThread;
};

/// Records the two notifications of an update.
class PostedNotifications {
public:
    // Subscribing happens in the constructor, so the object must exist before the update whose
    // notifications are to be recorded.
    PostedNotifications() {
        for (const char* name : {"kNotifyConfigChanged", "config2_plist_update_done"}) {
            subscriptions_.push_back(
                plat::NotificationCenter::defaultCenter().addObserver(name, [this](const plat::Notification& note) {
                    posted_.add({note.name, note.userInfo, plat::RunLoop::isMainThread()});
                }));
        }
    }
    std::vector<Posted> posted() const { return posted_.snapshot(); }

private:
    test::RecordedCalls<Posted> posted_;
    // Declared after the record and therefore destroyed before it: the subscriptions end while the
    // record they write to still exists.
    std::vector<plat::Subscription> subscriptions_;
};

class ZQMusicConfigTaskTest : public testing::Test {
protected:
    void SetUp() override {
        // The copy and the old network file lie in the program's own folders, not in the temporary
        // bundle, so they would survive from one test to the next.
        std::filesystem::remove(copyPath);
        std::filesystem::remove(DirectoryManager::configDirectory() / "NetworkConfig.plist");
        previousResources = plat::resourceFolder();
        plat::setResourceFolder(bundle.path());
    }
    void TearDown() override { plat::setResourceFolder(previousResources); }

    /// The bundle's "config2.plist", written by Python's plistlib.
    void writeBundleConfig(const std::string& pythonDict) {
        // The dictionary is pasted into the Python program and must be valid Python. The path is
        // passed as an argument and needs no quoting.
        ASSERT_EQ(test::runProcess({"python3", "-c",
                                    "import plistlib, sys\nplistlib.dump(" + pythonDict + ", open(sys.argv[1], 'wb'))",
                                    (bundle / "config2.plist").string()})
                      .exitCode,
                  0);
    }

    /// The local copy as openssl deciphers it, checked by a Python script over `d`.
    std::string checkCopy(const std::string& script) const {
        const auto plain = test::opensslDesDecipher(copyPath, test::kTestAppKey);
        // A failure is returned as text, not asserted. Callers compare the result with "", so any
        // message makes the test fail and is printed.
        if (!plain) return "openssl could not decipher the copy";
        return test::pythonJsonCheck(*plain, script);
    }

    /// Runs the update on a global queue while the main loop runs.
    void updateFromBackground(ZQMusicConfigTask& task) {
        std::atomic<bool> done{false};
        // The update runs off the main thread because its notifications arrive on it: the main
        // loop has to be free to deliver them while the update goes on.
        plat::DispatchQueue::global()->async([&] {
            task.updateConfigInBackground();
            done = true;
        });
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(30)))
            << "the update did not end";
        // An empty block run synchronously on the task's serial queue returns after the work
        // queued there before it, so a file written there is complete when the checks start.
        task.serialQueue()->sync([] {});
    }

    const std::filesystem::path copyPath = ZQMusicConfigTask::downloadPath();
    const std::string version = ApplicationInfo::appVersionNoDotString();
    test::TestAppKey key;
    test::SystemLogLines log;
    test::TempDir bundle;
    std::filesystem::path previousResources;
    ZQConfigEntity entity;
};

}  // namespace

TEST_F(ZQMusicConfigTaskTest, FirstRunWritesTheBundleConfigurationWithTheVersion) {
    writeBundleConfig(R"({"NetworkOptionAckUrl": "http://ack.test|http://ack2.test", "retry": 3})");
    {
        ZQMusicConfigTask task(entity, absentConfigPageRequests());
        // The inner scope ends the task before the entity and the file are examined.
        task.loadConfigFromLocal();
    }
    EXPECT_EQ(entity.urlOfKey("NetworkOptionAckUrl"), "http://ack.test");
    // The key "app_vesion" is spelled this way in the stored file. Correcting it on the reading
    // side would make existing copies look like copies without a version, and those are dropped.
    EXPECT_EQ(entity.getDownloadConfig(),
              (plat::Dictionary{
                  {"NetworkOptionAckUrl", "http://ack.test|http://ack2.test"}, {"retry", 3}, {"app_vesion", version}}));
    EXPECT_EQ(checkCopy(R"(
assert d == {"NetworkOptionAckUrl": "http://ack.test|http://ack2.test", "retry": 3, "app_vesion": ")" +
                        version + R"("}, d)"),
              "");
    struct stat info {};
    ASSERT_EQ(::stat(copyPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(log.contains("readDownloadConfigPath:" + copyPath.string()));
    EXPECT_TRUE(log.contains("writeDownloadConfigPath:" + copyPath.string()));
}

TEST_F(ZQMusicConfigTaskTest, LocalCopyOfThisVersionIsKeptAndOthersDropped) {
    writeBundleConfig(R"({"retry": 3})");
    struct Case {
        const char* name;
        std::optional<plat::Dictionary> copy;  // nothing: random bytes
        bool kept;
    };
    // The copy says retry 9 and the bundle says 3, so the number loaded tells which of them was
    // used. A copy is kept only if its version equals the running one.
    const std::vector<Case> cases = {
        {"this version", plat::Dictionary{{"retry", 9}, {"app_vesion", version}}, true},
        {"another version", plat::Dictionary{{"retry", 9}, {"app_vesion", "1"}}, false},
        {"no version", plat::Dictionary{{"retry", 9}}, false},
        {"damaged copy", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The readable copies are saved by the task's own function, so they differ from one
        // another only in the version entry.
        if (c.copy) ASSERT_TRUE(ZQMusicConfigTask::saveDownloadConfig(*c.copy, copyPath));
        else test::writeFileBytes(copyPath, test::randomBytes(40, 3));
        const auto before = test::readFileBytes(copyPath);
        ZQConfigEntity loaded;
        {
            ZQMusicConfigTask task(loaded, absentConfigPageRequests());
            task.loadConfigFromLocal();
        }
        EXPECT_EQ(loaded.numberOfKey("retry"), Value(c.kept ? 9 : 3)) << c.name;
        EXPECT_EQ(loaded.stringOfKey("app_vesion"), version) << c.name;
        // The default layer comes from the bundle in every case, even when the local copy is kept.
        EXPECT_EQ(loaded.defaultConfig(), (plat::Dictionary{{"retry", 3}})) << c.name;
        // A kept copy must not be rewritten, not even with equal content, and a dropped one must
        // be replaced on disk.
        EXPECT_EQ(test::readFileBytes(copyPath) == before, c.kept) << c.name;
        EXPECT_EQ(ZQMusicConfigTask::decryptConfigDicWithPath(copyPath)["retry"], Value(c.kept ? 9 : 3)) << c.name;
    }
}

TEST_F(ZQMusicConfigTaskTest, MissingOrDamagedBundleLeavesTheDefaultLayerEmpty) {
    for (const bool damaged : {false, true}) {
        if (damaged) test::writeFileBytes(bundle / "config2.plist", test::bytesOf("<plist><dict><key>"));
        ZQConfigEntity loaded;
        // The stale entry shows that loading without a usable bundle empties the default layer and
        // does not just leave it alone.
        loaded.setDefaultConfig({{"stale", 1}});
        ZQMusicConfigTask task(loaded, absentConfigPageRequests());
        task.loadConfigFromDefault();
        EXPECT_TRUE(loaded.defaultConfig().empty()) << damaged;
    }
}

TEST_F(ZQMusicConfigTaskTest, SavingRemovesTheLeftoverNetworkConfigAndReportsFailure) {
    const auto leftover = DirectoryManager::configDirectory() / "NetworkConfig.plist";
    test::writeFileBytes(leftover, test::bytesOf("old"));
    EXPECT_TRUE(ZQMusicConfigTask::saveDownloadConfig({{"k", "v"}}, copyPath));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(checkCopy(R"(assert d == {"k": "v"})"), "");

    test::writeFileBytes(bundle / "file", test::bytesOf("x"));
    // The parent of this path is a regular file, so the save cannot create its target and must
    // answer false.
    EXPECT_FALSE(ZQMusicConfigTask::saveDownloadConfig({{"k", "v"}}, bundle / "file" / "config2"));
    EXPECT_TRUE(ZQMusicConfigTask::decryptConfigDicWithPath(bundle / "missing").isAbsent());
}

TEST_F(ZQMusicConfigTaskTest, PagedUpdateStoresSavesAndAnnouncesOnTheMainThread) {
    // The stored cursor 5 is where the first request starts. The old "b" is there to be
    // overwritten.
    entity.setDownloadConfig({{"cursor_id", 5}, {"b", "old"}});
    ScriptedPages pages({{page(true, 6, {{"a", 1}, {"b", "x"}, {"cursor_id", 6}})},
                         {page(true, 7, {{"b", "y"}, {"cursor_id", 7}})},
                         {page(false, 8, {{"c", true}, {"cursor_id", 8}})}});
    const PostedNotifications notes;
    ZQMusicConfigTask task(entity, pages.factory());
    updateFromBackground(task);

    // Each reply names the next cursor: 5 leads to 6 and 6 to 7. The third reply says that no more
    // is needed, so its 8 is stored but not asked for.
    EXPECT_EQ(pages.cursors(), (std::vector<std::int64_t>{5, 6, 7}));
    // Later pages win: "b" goes from "old" to "x" to "y", while "a" from the first page stays. The
    // cursor 8 comes from the last profile.
    EXPECT_EQ(entity.getDownloadConfig(), (plat::Dictionary{{"cursor_id", 8}, {"b", "y"}, {"a", 1}, {"c", true}}));
    EXPECT_EQ(checkCopy(R"(assert d == {"cursor_id": 8, "b": "y", "a": 1, "c": True}, d)"), "");

    const auto posted = notes.posted();
    // There is one notification of each kind for the whole update, not one for each page.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].name, "kNotifyConfigChanged");
    EXPECT_EQ(posted[0].userInfo, Value({{"a", 1}, {"b", "y"}, {"cursor_id", 8}, {"c", true}}));
    EXPECT_EQ(posted[1].name, "config2_plist_update_done");
    EXPECT_TRUE(posted[1].userInfo.isAbsent());
    EXPECT_TRUE(posted[0].onMainThread && posted[1].onMainThread);

    const auto lines = log.lines();
    const auto downloaded = std::ranges::find(lines, "下载更新配置文件完成");
    const auto announced = std::ranges::find(lines, "更新配置文件完成");
    // A line that was not logged gives end(). A missing first line then fails the order, and a
    // missing second one fails the comparison with end().
    EXPECT_TRUE(downloaded < announced && announced != lines.end());

    // The next update goes on from the stored cursor.
    ScriptedPages next(std::deque<Page>{page(false, 9, {{"cursor_id", 9}})});
    // A second task over the same entity asks for 8 first, so the position lives in the stored
    // configuration and not in the task.
    ZQMusicConfigTask nextTask(entity, next.factory());
    updateFromBackground(nextTask);
    EXPECT_EQ(next.cursors(), std::vector<std::int64_t>{8});
    EXPECT_EQ(entity.numberOfKey("cursor_id"), Value(9));
}

TEST_F(ZQMusicConfigTaskTest, FailedPageKeepsNothingOfTheEarlierOnes) {
    ScriptedPages pages(
        {{page(true, 1, {{"a", 1}, {"cursor_id", 1}})}, failure(), {page(false, 3, {{"c", 3}, {"cursor_id", 3}})}});
    const PostedNotifications notes;
    ZQMusicConfigTask task(entity, pages.factory());
    updateFromBackground(task);

    // Without a stored cursor the first request asks for 0. The second one fails, and the third
    // page stays unasked.
    EXPECT_EQ(pages.cursors(), (std::vector<std::int64_t>{0, 1}));
    // The "a" of the first page was good but is thrown away. Storing it along with its cursor 1
    // would make a part of an update look finished.
    EXPECT_TRUE(entity.getDownloadConfig().empty());
    EXPECT_FALSE(std::filesystem::exists(copyPath));
    EXPECT_TRUE(notes.posted().empty());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"更新配置文件失败:Error Domain=kZQErrorDomainTypeServer Code=20001 \"busy\""});
}

TEST_F(ZQMusicConfigTaskTest, PagingIsBoundedByRepeatedCursorsAndThePageCap) {
    const auto endless = [](int count, bool lastEnds) {
        std::deque<Page> script;
        // The cursors rise from 1 to count without repeating, so the check for repeated cursors
        // cannot end the paging before the cap does.
        for (int i = 1; i <= count; ++i) script.push_back({page(!(lastEnds && i == count), i, {{"k", i}})});
        return script;
    };
    struct Case {
        const char* name;
        std::deque<Page> script;
        std::size_t requests;
        bool succeeds;
    };
    std::vector<Case> cases;
    // The first reply leads from 0 to 4, and the second, asked with 4, wants 4 again. Going on
    // would repeat the same request, so the update fails after two.
    cases.push_back({"same cursor asked again", {{page(true, 4, {{"k", 1}})}, {page(true, 4, {{"k", 2}})}}, 2, false});
    // The same cursor does no harm when the reply says that it is the last: the end of paging is
    // decided before the repetition counts.
    cases.push_back(
        {"last page repeats its cursor", {{page(true, 4, {{"k", 1}})}, {page(false, 4, {{"k", 2}})}}, 2, true});
    // The script is longer than the cap, so the stop comes from the cap and not from a script that
    // has run out. A cut-off run counts as a failure.
    cases.push_back({"more after page 100", endless(kMaxConfigPages + 5, false), kMaxConfigPages, false});
    cases.push_back({"page 100 is the last", endless(kMaxConfigPages, true), kMaxConfigPages, true});
    for (Case& c : cases) {
        ZQConfigEntity store;
        ScriptedPages pages(std::move(c.script));
        // Each round has its own recorder, so the first line checked below belongs to this case.
        const test::SystemLogLines lines;
        {
            ZQMusicConfigTask task(store, pages.factory());
            task.downLoadNewConfigFromNet();
        }
        EXPECT_EQ(pages.cursors().size(), c.requests) << c.name;
        // The value is stored exactly when the update succeeds; a failed one leaves the store
        // without it.
        EXPECT_EQ(store.numberOfKey("k").isAbsent(), !c.succeeds) << c.name;
        ASSERT_FALSE(lines.lines().empty()) << c.name;
        EXPECT_EQ(lines.lines().front().starts_with("更新配置文件失败:"), !c.succeeds) << c.name;
    }
}

TEST_F(ZQMusicConfigTaskTest, WithoutTheServiceLayerAnUpdateIsALoggedFailure) {
    // The earlier value must survive the failed update unchanged, and the failure takes exactly
    // one log line.
    entity.setDownloadConfig({{"kept", 1}});
    ZQMusicConfigTask task(entity, absentConfigPageRequests());
    task.downLoadNewConfigFromNet();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("更新配置文件失败:"));
    EXPECT_NE(log.lines()[0].find("absent"), std::string::npos);
    EXPECT_EQ(entity.getDownloadConfig(), (plat::Dictionary{{"kept", 1}}));
}
