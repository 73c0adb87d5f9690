/*
 * Posts command 11 messages from a page double and checks the replies and side effects of its
 * file, browser, cache, sleep and song-picking subcommands. The first fixture files the handler in
 * the shared command chain, opens the main form and installs a recording workspace; a test then
 * sends a message and compares the reply, the recorded workspace events or the messages sent back
 * to the page. Results that come later, such as the cache size and the file watcher's changes,
 * need the main run loop to be pumped first. The chain, the workspace and the panel presenter are
 * shared by the process, so the TearDown methods clear them. The last fixture checks that picked
 * songs arrive as a call of the page function named in the request.
 */
#include "../ShellFakes.h"
#include "../mainform/MainFormFixture.h"
#include "CommandElevenTest.h"

#include "foundation/folders/DirectoryManager.h"
#include "foundation/reactions/PreventToIdleSleep.h"
#include "library/bookmark/Bookmark.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/Workspace.h"
#include "platform/view/OpenPanel.h"
#include "player/playback/PlayingInfo.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/CommonCmdHandler.h"

#include "support/GeneratedMedia.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace std::chrono_literals;
using plat::Value;

namespace {

/// The same file reached from `folder` through ".." up to the root.
std::filesystem::path climbingFrom(const std::filesystem::path& folder, const std::filesystem::path& file) {
    // The path is built as text without touching the disk, so the ".." parts stay in it and the
    // handler has to deal with them.
    std::filesystem::path climb = folder;
    // The first element of an absolute path is the root, so it is skipped and each further part
    // gets one "..": folder /a/b with file /c/d gives /a/b/../../c/d. A relative folder would
    // climb one step too few.
    for (auto part = std::next(folder.begin()); part != folder.end(); ++part) climb /= "..";
    // Appending an absolute path with / replaces the left side, so the file's root is stripped
    // first; otherwise the climb would be lost.
    return climb / file.relative_path();
}

/// Command 11 over the main form's page double, with the recording workspace.
class CommonCmdFilesTest : public test::CommandElevenTest {
protected:
    // The base fixture has to be ready before the handler is filed and the form opened.
    void SetUp() override {
        MainFormPageTest::SetUp();
        cmdChainService(shellCmdHandlerServices())->addCmdHandler("CommonCmdHandler");
        openMainForm();
        // Installed last, so whatever opening the form asks of the workspace stays out of
        // `events`, which the tests compare as a whole list.
        plat::Workspace::setCurrent(workspace);
    }
    void TearDown() override {
        plat::Workspace::setCurrent(nullptr);
        // Removing a handler changes the chain, so each pass takes the first entry afresh instead
        // of keeping an iterator. The loop ends because each removal shortens the chain.
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        MainFormPageTest::TearDown();
    }
    /// The 21/9 messages the page got.
    std::vector<Value> fileChanges() const {
        // Collected anew on each call, in the order of sentToPage(), so a wait can poll it while
        // the run loop delivers more messages.
        std::vector<Value> changes;
        for (const Value& message : sentToPage()) {
            if (message["cmd"] == Value(21) && message["subCmd"] == Value(9)) changes.push_back(message["data"]);
        }
        return changes;
    }

    // Declared before `workspace`, whose initializer uses it; members are initialized in
    // declaration order.
    const std::shared_ptr<test::EventLog> events = std::make_shared<test::EventLog>();
    const std::shared_ptr<test::RecordingWorkspace> workspace = std::make_shared<test::RecordingWorkspace>(events);
};

TEST_F(CommonCmdFilesTest, ParameterFaultsAreAnsweredAtOnce) {
    // Most rows leave out or spoil one parameter, so the msg shows which check refused. A missing
    // SongPath type is named in the msg, while the unknown type 3 gives an empty one. The Browser
    // urls with a file scheme, a leading dash or a space in the host get the same msg as no url at
    // all.
    const struct {
        CommonCmd subCmd;
        Value params;
        Value reply;
    } cases[] = {
        {CommonCmd::Finder, Value{{"folderPath", "nowhere"}},
         Value{{"status", false}, {"msg", "path 为空"}, {"data", Value{{"succeed", false}}}}},
        {CommonCmd::Browser, Value{{"url", "https://a.example/"}},
         Value{{"status", false}, {"msg", "browser参数错误"}}},
        {CommonCmd::Browser, Value{{"browser", 1}}, Value{{"status", false}, {"msg", "url参数错误"}}},
        {CommonCmd::Browser, Value{{"browser", 1}, {"url", "file:///etc/passwd"}},
         Value{{"status", false}, {"msg", "url参数错误"}}},
        {CommonCmd::Browser, Value{{"browser", 1}, {"url", "--help"}},
         Value{{"status", false}, {"msg", "url参数错误"}}},
        {CommonCmd::Browser, Value{{"browser", 1}, {"url", "https://a b.example/"}},
         Value{{"status", false}, {"msg", "url参数错误"}}},
        {CommonCmd::ListenFile, Value{{"path", "download"}}, Value{{"status", false}, {"msg", ""}}},
        {CommonCmd::ListenFile, Value{{"path", "elsewhere"}, {"action", Value{{"type", "add"}}}},
         Value{{"status", false}, {"msg", ""}}},
        {CommonCmd::FileReadable, Value{}, Value{{"status", false}, {"msg", "路径为空"}, {"result", false}}},
        {CommonCmd::SongPath, Value{{"hash", "ab"}}, Value{{"status", false}, {"msg", "歌曲名为空"}, {"filePath", ""}}},
        {CommonCmd::SongPath,
         Value{{"songName", "a"}, {"hash", "../../etc"}, {"ext", "mp3"}, {"quality", "s"}, {"type", 2}},
         Value{{"status", false}, {"msg", "hash参数错误"}, {"filePath", ""}}},
        {CommonCmd::SongPath,
         Value{{"songName", "a"}, {"hash", "ab"}, {"ext", "mp3/.."}, {"quality", "s"}, {"type", 2}},
         Value{{"status", false}, {"msg", "ext参数错误"}, {"filePath", ""}}},
        {CommonCmd::SongPath, Value{{"songName", "a"}, {"hash", "ab"}, {"ext", "mp3"}, {"quality", ""}, {"type", 2}},
         Value{{"status", false}, {"msg", "quality为空"}, {"filePath", ""}}},
        {CommonCmd::SongPath, Value{{"songName", "a"}, {"hash", "ab"}, {"ext", "mp3"}, {"quality", "s"}},
         Value{{"status", false}, {"msg", "type为空"}, {"filePath", ""}}},
        {CommonCmd::SongPath, Value{{"songName", "a"}, {"hash", "ab"}, {"ext", "mp3"}, {"quality", "s"}, {"type", 3}},
         Value{{"status", false}, {"msg", ""}, {"filePath", ""}}},
        {CommonCmd::PreventSleep, Value{}, Value{{"status", false}, {"msg", "state为空"}}},
        {CommonCmd::SelectFile, Value{{"dirType", 1}}, Value{{"paths", false}, {"msg", "回调函数为空"}}},
    };
    // The subcommand number and the params are printed because several rows expect the same reply
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(now(c.subCmd, c.params), c.reply) << commandNumber(c.subCmd) << " " << c.params;
    // Checked once after the loop, so a failure here means that one of the rows acted, without
    // telling which.
    EXPECT_TRUE(events->events().empty()) << "a refused command reached the workspace";
}

TEST_F(CommonCmdFilesTest, FoldersOpenAndFilesAreRevealedThroughTheWorkspace) {
    // The full reply for success; the Finder calls below compare against it, so an extra or lost
    // key fails too.
    const Value opened{{"status", true}, {"msg", ""}, {"data", Value{{"succeed", true}}}};
    // A known folder name wins over `path`: the music folder is opened and "/ignored" leaves no
    // event.
    EXPECT_EQ(now(CommonCmd::Finder, Value{{"folderPath", "download"}, {"path", "/ignored"}}), opened);
    // An unknown folder name falls back to `path`, which is revealed in its folder rather than
    // opened.
    EXPECT_EQ(now(CommonCmd::Finder, Value{{"folderPath", "nowhere"}, {"path", "/music/a.mp3"}}), opened);
    // From here on the workspace reports failure, which turns the Finder reply to false. The flag
    // stays off for the rest of the test, and the Browser replies below still expect status true.
    workspace->launches = false;
    EXPECT_EQ(now(CommonCmd::Finder, Value{{"path", "/music/b.mp3"}}),
              (Value{{"status", false}, {"msg", ""}, {"data", Value{{"succeed", false}}}}));
    // Browser 0 names no browser here: the default one opens, and no msg comes back.
    EXPECT_EQ(now(CommonCmd::Browser, Value{{"browser", 0}, {"url", "https://a.example/x"}}),
              (Value{{"status", true}}));
    // The scheme is matched without regard to case, and the url is handed on as the page wrote it.
    EXPECT_EQ(now(CommonCmd::Browser, Value{{"browser", 3}, {"url", "HTTP://b.example/"}}), (Value{{"status", true}}));
    // The event for b.mp3 is in the list although its launch failed, because the recorder notes
    // the attempt. The order is that of the calls above.
    EXPECT_EQ(events->events(), (std::vector<std::string>{"openFile " + DirectoryManager::musicDirectory().string(),
                                                          "revealFile /music/a.mp3", "revealFile /music/b.mp3",
                                                          "openURL https://a.example/x", "openURL HTTP://b.example/"}));
}

TEST_F(CommonCmdFilesTest, CacheSizeComesLaterInWholeMebibytesAndOnlyForTypeOne) {
    const auto cache = DirectoryManager::cacheDirectory();
    std::filesystem::create_directories(cache / "inner");
    // The two files hold 3,146,728 and 716,800 bytes, together 3,863,528 or about 3.68 MiB.
    // Cutting down gives 3 where rounding would give 4. Each stream is a temporary, so its bytes
    // are flushed at the end of its statement, before the walk.
    std::ofstream(cache / "inner" / "big", std::ios::binary) << std::string(3 * 1024 * 1024 + 1000, 'x');
    std::ofstream(cache / "small", std::ios::binary) << std::string(700 * 1024, 'y');
    // An independent count, since the cache may hold more than these two files. It adds the sizes
    // of subfolders and files but not of the top folder, takes a link's own size, and divides with
    // the remainder dropped. The empty end keeps the output a bare number for stoll.
    const auto walked = test::runProcess(
        {"/usr/bin/python3", "-c",
         "import os,sys\nt=0\nfor r,ds,fs in os.walk(sys.argv[1]):\n for n in ds+fs: t+=os.lstat(os.path.join(r,n)).st_size\n"
         "print(t//1048576,end='')",
         cache.string()});
    const auto reply = send(CommonCmd::CacheSize, Value{{"type", 1}});
    // Must be checked before the loop is pumped, as the pumping delivers the answer.
    EXPECT_FALSE(reply->answered) << "the size was answered at once";
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return reply->answered; }, test::scaled(30s)));
    EXPECT_EQ(reply->value, (Value{{"status", true}, {"msg", ""}, {"data", std::stoll(walked.output)}}));

    const auto other = send(CommonCmd::CacheSize, Value{{"type", 2}});
    const auto none = send(CommonCmd::CacheSize, Value{});
    // The predicate is constantly false, so this pumps the loop for the full 300 ms and gives an
    // unwanted answer time to show up.
    plat::RunLoop::main().runUntil([] { return false; }, 300ms);
    EXPECT_FALSE(other->answered);
    EXPECT_FALSE(none->answered);
}

TEST_F(CommonCmdFilesTest, WatchedFilesReachThePageAsFileChanges) {
    const auto folder = DirectoryManager::musicDirectory() / "watched";
    std::filesystem::create_directories(folder);
    const auto song = folder / "song.mp3";
    // The song has to exist before it is added, or it would be reported as gone along with the
    // other file.
    std::ofstream(song) << "x";
    const auto missing = folder / "missing.mp3";
    // Without a type the reply still has status true, and just the msg tells that nothing was
    // chosen.
    EXPECT_EQ(now(CommonCmd::ListenFile,
                  Value{{"path", "download"}, {"action", Value{{"data", plat::Array{Value(song.string())}}}}}),
              (Value{{"status", true}, {"msg", "type 为空"}}));
    EXPECT_EQ(now(CommonCmd::ListenFile,
                  Value{{"path", "download"},
                        {"action", Value{{"type", "add"},
                                         {"data", plat::Array{Value(song.string()), Value(missing.string())}}}}}),
              (Value{{"status", true}, {"msg", ""}}));
    // The unreadable file counts as gone from the start.
    const Value gone{{"data", plat::Array{Value(missing.string())}}, {"path", "download"}};
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !fileChanges().empty(); }, test::scaled(30s)));
    // The first change lists the missing file alone, so the existing song was not taken for a lost
    // one.
    EXPECT_EQ(fileChanges().front(), gone);

    // Close leaves the watcher running.
    EXPECT_EQ(now(CommonCmd::ListenFile, Value{{"path", "download"}, {"action", Value{{"type", "close"}}}}),
              (Value{{"status", true}, {"msg", ""}}));
    // Removed after the close, so the change awaited below shows that the watch outlived it.
    std::filesystem::remove(song);
    const Value removed{{"data", plat::Array{Value(song.string())}}, {"path", "download"}};
    EXPECT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            // One snapshot serves both begin and end; two calls would give iterators into
            // different vectors.
            const auto changes = fileChanges();
            return std::find(changes.begin(), changes.end(), removed) != changes.end();
        },
        test::scaled(30s)))
        << plat::json::serialize(Value(fileChanges()));
}

TEST_F(CommonCmdFilesTest, AReadableFileLeavesTheBookmarkAloneAndAMissingOneClearsIt) {
    const test::TempDir dir;
    std::ofstream(dir / "here.mp3") << "x";
    const auto& info = PlayingInfo::shared();
    {
        // The lock sits in its own block so that it is released before the command runs, as the
        // handler works on the same field.
        const std::lock_guard lock(*info);
        // This file is not created; the test needs just a recognizable value in the field.
        info->URLOfBookmarkAccessing = dir / "kept.mp3";
    }
    EXPECT_EQ(now(CommonCmd::FileReadable, Value{{"path", (dir / "here.mp3").string()}}),
              (Value{{"status", true}, {"msg", ""}, {"result", true}}));
    {
        const std::lock_guard lock(*info);
        EXPECT_EQ(info->URLOfBookmarkAccessing, dir / "kept.mp3");
    }
    // The question itself succeeded, so status stays true and `result` carries the answer. The
    // missing file also clears the bookmark, which is checked next.
    EXPECT_EQ(now(CommonCmd::FileReadable, Value{{"path", (dir / "gone.mp3").string()}}),
              (Value{{"status", true}, {"msg", ""}, {"result", false}}));
    // No command follows, so this lock may be held to the end of the test.
    const std::lock_guard lock(*info);
    EXPECT_FALSE(info->URLOfBookmarkAccessing);
}

TEST_F(CommonCmdFilesTest, OnlyTheUsersMusicIsToldReadable) {
    const test::TempDir outside;
    std::ofstream(outside / "shadow") << "secret";
    // The upper-case extension shows that a music file outside the music folder is recognized
    // whatever the case of its extension.
    std::ofstream(outside / "tone.MP3") << "x";
    std::ofstream(outside / "chosen.txt") << "x";
    // Makes chosen.txt the user's own choice. It lies outside the music folder and has no music
    // extension, so its row rests on this call.
    Bookmark::shared()->setURL(outside / "chosen.txt");
    const auto music = DirectoryManager::musicDirectory();
    std::filesystem::create_directories(music);
    std::ofstream(music / "notes.txt") << "x";
    // The link has a music name and lies in the music folder, yet its row expects false: what it
    // points to decides.
    std::filesystem::create_symlink(outside / "shadow", music / "shadow.mp3");
    std::ofstream(DirectoryManager::cacheSongsDirectory() / "0a1b2c") << "x";
    const auto& info = PlayingInfo::shared();
    {
        const std::lock_guard lock(*info);
        info->URLOfBookmarkAccessing = music / "kept.mp3";
    }
    // The false rows try a plain outside file, a missing one, a link, a climb through ".." and a
    // relative path. The true rows each have another ground: music extension, user's choice, music
    // folder and song cache.
    const struct {
        std::filesystem::path path;
        bool readable;
    } cases[] = {
        {outside / "shadow", false},
        {outside / "gone.conf", false},
        {music / "shadow.mp3", false},
        {climbingFrom(music, outside / "shadow"), false},
        {"shadow.mp3", false},
        {outside / "tone.MP3", true},
        {outside / "chosen.txt", true},
        {music / "notes.txt", true},
        {DirectoryManager::cacheSongsDirectory() / "0a1b2c", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(now(CommonCmd::FileReadable, Value{{"path", c.path.string()}}),
                  (Value{{"status", true}, {"msg", ""}, {"result", c.readable}}))
            << c.path;
    }
    {
        const std::lock_guard lock(*info);
        // The row for gone.conf names a missing file, which in the test above would clear the
        // bookmark. Here the path is refused before that, so the value set earlier must survive.
        EXPECT_EQ(info->URLOfBookmarkAccessing, music / "kept.mp3")
            << "a file the page may not ask about moved the bookmark";
        // The playing info is shared by the process, so the value is taken back before another
        // test reads it.
        info->URLOfBookmarkAccessing.reset();
    }
    // These folders are not the test's own temporary ones. Removing shadow.mp3 deletes the link
    // and leaves its target.
    for (const char* name : {"notes.txt", "shadow.mp3"}) std::filesystem::remove(music / name);
    std::filesystem::remove(DirectoryManager::cacheSongsDirectory() / "0a1b2c");
}

TEST_F(CommonCmdFilesTest, OnlyTheUsersMusicIsWatched) {
    const test::TempDir outside;
    // Neither this file nor the next is created, so the two differ just in whether the page may
    // ask about them.
    const auto gone = outside / "gone.conf";
    const auto missing = DirectoryManager::musicDirectory() / "missing-too.mp3";
    EXPECT_EQ(now(CommonCmd::ListenFile,
                  Value{{"path", "download"},
                        {"action", Value{{"type", "add"},
                                         {"data", plat::Array{Value(gone.string()), Value(missing.string())}}}}}),
              (Value{{"status", true}, {"msg", ""}}));
    // Looks for the exact path text in the list of each change, since one change can carry several
    // files.
    const auto mentions = [this](const std::filesystem::path& path) {
        for (const Value& change : fileChanges()) {
            const auto& paths = change["data"].array();
            if (std::find(paths.begin(), paths.end(), Value(path.string())) != paths.end()) return true;
        }
        return false;
    };
    // Both unreadable files would be told in one change.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return mentions(missing); }, test::scaled(30s)));
    // Meaningful only after the wait: once the allowed file has been told, the other would have
    // been in the same change.
    EXPECT_FALSE(mentions(gone)) << plat::json::serialize(Value(fileChanges()));
}

TEST_F(CommonCmdFilesTest, SongPathsFollowTypeAndCaseSensitiveQuality) {
    const auto music = DirectoryManager::musicDirectory();
    // The slash in "A/B" becomes "_", so a song name adds no folder level. "high" leads to HQ but
    // "High" to BQ. Type 2 uses the bare hash in the song cache and ignores name and extension.
    // None of the songs is created, so the reply is a path worked out from the parameters.
    const struct {
        const char* quality;
        std::int64_t type;
        std::filesystem::path path;
    } cases[] = {
        {"sq", 1, music / "SQ" / "A_B.flac"},
        {"high", 1, music / "HQ" / "A_B.flac"},
        {"High", 1, music / "BQ" / "A_B.flac"},
        {"s", 2, DirectoryManager::cacheSongsDirectory() / "0a1b"},
    };
    for (const auto& c : cases) {
        const Value params{
            {"songName", "A/B"}, {"hash", "0a1b"}, {"ext", "flac"}, {"quality", c.quality}, {"type", c.type}};
        EXPECT_EQ(now(CommonCmd::SongPath, params),
                  (Value{{"status", true}, {"msg", ""}, {"filePath", c.path.string()}}))
            << c.quality;
    }
}

TEST_F(CommonCmdFilesTest, SleepPreventionFollowsTheState) {
    EXPECT_EQ(now(CommonCmd::PreventSleep, Value{{"state", 1}}), (Value{{"status", true}, {"msg", ""}}));
    EXPECT_TRUE(PreventToIdleSleep::shared().prevented());
    // Also puts the process-wide state back for later tests.
    EXPECT_EQ(now(CommonCmd::PreventSleep, Value{{"state", 0}}), (Value{{"status", true}, {"msg", ""}}));
    EXPECT_FALSE(PreventToIdleSleep::shared().prevented());
}

/// 11/25 from a page other than the main form's: the songs go to the main form.
class SelectFileCommandTest : public test::MainFormTest {
protected:
    void TearDown() override {
        // The presenter holds references to the test's local variables, so it must be gone before
        // another panel is shown.
        plat::OpenPanel::setPresenter(nullptr);
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        MainFormTest::TearDown();
    }
};

TEST_F(SelectFileCommandTest, RepliesAtOnceAndTheChosenSongsReachTheMainPage) {
    cmdChainService(shellCmdHandlerServices())->addCmdHandler("CommonCmdHandler");
    ASSERT_TRUE(shownForm());
    const test::TempDir chosen;
    // The picked folder holds one real media file, which is why one song is expected at the end.
    std::filesystem::copy_file(test::generatedMedia("tone.flac"), chosen / "tone.flac");
    std::string prompt;
    // Plays the user: it notes the button text, picks the whole folder and confirms.
    plat::OpenPanel::setPresenter([&](plat::OpenPanel& panel) {
        prompt = panel.prompt();
        panel.setURLs({chosen.path()});
        return plat::OpenPanel::Response::OK;
    });
    // `complete` names the page function that is to receive the songs. The reply says that the
    // panel was accepted, and the songs follow in a message of their own.
    const auto reply = page().postMessage(
        "Supercall",
        plat::json::serialize(Value{{"cmd", 11}, {"subCmd", 25}, {"params", Value{{"complete", "onSongs"}}}}));
    ASSERT_TRUE(reply->answered);
    EXPECT_EQ(reply->value, (Value{{"paths", true}, {"msg", ""}}));
    // Gives an absent value until the call has arrived, which is what the wait below tests for. An
    // empty list would end the wait and fail on the size instead.
    const auto songsCall = [&]() -> Value {
        for (const Value& message : sentToPage()) {
            if (message["funName"] == Value("onSongs")) return message["data"];
        }
        return {};
    };
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !songsCall().isAbsent(); }, test::scaled(60s)));
    EXPECT_EQ(prompt, "确定");
    ASSERT_TRUE(songsCall().isArray());
    EXPECT_EQ(songsCall().size(), 1U) << songsCall();
}

}  // namespace
