// The lyric search window headless: the real lyric manager and hub, a
// loopback lyric server, the window registry with the main form as parent.

#include "LyricSearchFixture.h"

#include "foundation/controls/LeftViewTextField.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ZQButton.h"
#include "lyrics/search/LyricContainerView.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "platform/controls/ScrollView.h"
#include "platform/controls/TextField.h"
#include "platform/layer/Layer.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lyric_search_test {
namespace {

// The tests read the window through its outlets and press it by calling its button handlers
// directly. The page label and buttons are updated through the main queue, so settle() has to run
// between a page change and a check of either.
class LyricSearchWindowTest : public LyricSearchFixture {
protected:
    // The text is one-based while index() counts from 0: index 1 of two pages reads "2/2".
    static std::string pageLabel(const LyricSearchViewController& controller) {
        return controller.outlets().textFieldOfIndex->stringValue();
    }
    /// The page buttons and the label follow the index on the main queue.
    static void settle() { plat::RunLoop::main().runOnce(); }
    /// The first key line of each page's preview.
    static std::vector<std::string> pageLines(const LyricSearchViewController& controller) {
        std::vector<std::string> lines;
        for (const auto& page : controller.outlets().lyricContainerView->subviews()) {
            // The cast is unchecked. It relies on the container holding nothing but LyricView
            // pages, so another kind of subview there would make this undefined behaviour.
            const auto& preview = static_cast<const LyricView&>(*page);
            // The path goes to the texts under "0", their first line and that line's entry 2, its
            // text. For the lyric named "High" this gives "High one".
            lines.push_back(preview.lyricTexts()["0"][0][2].toString());
        }
        return lines;
    }
};

// Each round plays a song, opens the window and compares three things: the raw name kept by
// keyword(), the two fields cut from it, and the text sent to the server, which is built again
// from the fields.
TEST_F(LyricSearchWindowTest, TheSongNameGivesTheFieldsAndTheSearchText) {
    struct Case {
        std::string songName;
        std::string singer;
        std::string title;
        std::string keyword;
    };
    // The name is cut at " - " and the first and last parts are kept, so "A - B - C" fills the
    // fields with "A" and "C" and searches for "A - C". Without a separator both fields stay empty
    // and the bare " - " is still sent.
    const Case cases[]{
        {"Singer - Title", "Singer", "Title", "Singer%20-%20Title"},
        {"NoSeparator", "", "", "%20-%20"},
        {"A - B - C", "A", "C", "A%20-%20C"},
        {"", "", "", "%20-%20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.songName);
        // open() waits until lyricModels() is no longer empty, so this test also needs an answer
        // without candidates to leave an entry there.
        server_.setRoutes(plat::Value{{"search", searchRoute({})}});
        playSong("HASH1", c.songName);
        // The server lives for the whole test and its request list grows over the rounds, so each
        // round checks for exactly one more search than before.
        const std::size_t before = searches().size();
        const auto controller = open();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->keyword(), c.songName);
        EXPECT_EQ(controller->outlets().textFieldOfSinger->stringValue(), c.singer);
        EXPECT_EQ(controller->outlets().textFieldOfSong->stringValue(), c.title);
        EXPECT_EQ(controller->singer(), c.singer);
        EXPECT_EQ(controller->songName(), c.title);
        const auto sent = searches();
        // An assertion rather than an expectation, because the checks below call back(), which
        // needs a non-empty list.
        ASSERT_EQ(sent.size(), before + 1);
        // The closing "&" pins the end of the value: without it "A%20-%20C" would also match a
        // longer keyword that starts the same way.
        EXPECT_NE(sent.back().find("keyword=" + c.keyword + "&"), std::string::npos) << sent.back();
        EXPECT_NE(sent.back().find("&man=yes"), std::string::npos) << sent.back();
        EXPECT_NE(sent.back().find("&hash=HASH1&"), std::string::npos) << sent.back();
        // A window left open could be handed out again by the registry with this round's models
        // still in it, and the next open() would then stop waiting before its own answer came.
        controller->close();
    }
}

// playSong() with an empty hash leaves both songHash and UID4Lyric empty, so the local hash is the
// one identifier the record has left. The window reports it as its songHash() and sends it as the
// "hash" parameter.
TEST_F(LyricSearchWindowTest, WithoutASongHashTheLocalHashIsSearchedFor) {
    server_.setRoutes(plat::Value{{"search", searchRoute({})}});
    playSong("", "Singer - Title", "LOCALHASH");
    const auto controller = open();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->songHash(), "LOCALHASH");
    EXPECT_EQ(controller->duration(), 215000);
    EXPECT_NE(searches().back().find("&hash=LOCALHASH&"), std::string::npos) << searches().back();
}

// One run through the window's whole life: three candidates become two pages, the pager is pushed
// against both ends, and the lyric on page 2 is applied. Downloads finish in varying order, so the
// expected page order is taken from lyricModels() and not from the scores or the route table.
TEST_F(LyricSearchWindowTest, CandidatesWithALyricArePagedAndUseAppliesTheOneShown) {
    serveThreeCandidates();
    playSong("SONGHASH", "Singer - Title");
    const auto controller = open();
    ASSERT_TRUE(controller);
    settle();
    ASSERT_EQ(controller->lyricModels().size(), 3u);
    // The candidate whose download failed stays in lyricModels() but gets no page and no handler,
    // hence 3 models and 2 handlers.
    ASSERT_EQ(controller->handlers().size(), 2u);
    // The pages follow the answer, the candidate without a lyric left out.
    std::vector<std::shared_ptr<LyricModel>> withLyric;
    std::vector<std::string> firstLines;
    for (const auto& model : controller->lyricModels()) {
        if (!model->lyricDic()) {
            EXPECT_EQ(model->accessKey(), "middle");
            continue;
        }
        withLyric.push_back(model);
        // at() throws on a lyric without lines, which fails the test instead of reading past the
        // end.
        firstLines.push_back(keyLines(*model).at(0));
    }
    ASSERT_EQ(withLyric.size(), 2u);
    EXPECT_EQ(pageLines(*controller), firstLines);
    // Either "high" or "low" can land on page 2, so its key is remembered here and the saved file
    // is compared with the matching lyric at the end.
    const std::string secondKey = withLyric[1]->accessKey().value_or("");
    for (const auto& handler : controller->handlers()) {
        EXPECT_TRUE(handler->isManual());
        EXPECT_EQ(handler->showArray(), (std::vector<std::int64_t>{0}));
        EXPECT_EQ(handler->lyricCount(), 1u);
        EXPECT_EQ(handler->lyricTitle(), "暂无歌词");
    }
    const auto& outlets = controller->outlets();
    const double width = outlets.scrollView->bounds().width();
    const auto& pages = outlets.lyricContainerView->subviews();
    ASSERT_EQ(pages.size(), 2u);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const auto& preview = static_cast<const LyricView&>(*pages[k]);
        // A page is as large as the visible part of the scroll view, and page k starts at k times
        // its width: 0 for the first, one width for the second.
        EXPECT_EQ(preview.frame(),
                  (plat::Rect{static_cast<double>(k) * width, 0, width, outlets.scrollView->bounds().height()}));
        EXPECT_TRUE(preview.transparentHitTest());
        EXPECT_FALSE(preview.showHint());
        EXPECT_FALSE(preview.showLyricInfo());
    }
    // The width counts the failed candidate too: 3 models give 3 widths though 2 pages are filled.
    // The empty last third is not reached, since the index stops at 1.
    EXPECT_EQ(outlets.lyricContainerView->frame().width(), 3 * width) << "as wide as the answer's models";
    EXPECT_EQ(outlets.scrollView->documentView(), outlets.lyricContainerView);
    EXPECT_TRUE(outlets.viewOfNotFound->isHidden());
    EXPECT_FALSE(outlets.buttonOfUse->isHidden());
    EXPECT_FALSE(outlets.textFieldOfIndex->isHidden());
    EXPECT_FALSE(outlets.buttonOfNext->isHidden());
    EXPECT_FALSE(outlets.buttonOfPrevious->isHidden());

    // First page: only onwards.
    EXPECT_EQ(pageLabel(*controller), "1/2");
    EXPECT_FALSE(outlets.buttonOfPrevious->isEnabled());
    EXPECT_TRUE(outlets.buttonOfNext->isEnabled());
    // The handler is called directly, past the disabled button, so this checks that the handler
    // itself keeps the index from going below 0.
    controller->buttonOfPreDidClicked();
    settle();
    EXPECT_EQ(controller->index(), 0);

    // Last page: only back.
    controller->buttonOfNextDidClicked();
    settle();
    EXPECT_EQ(controller->index(), 1);
    // offsetX() already holds the target here. The bounds reach it later, as the main loop runs,
    // which is why they are waited for further down.
    EXPECT_EQ(outlets.lyricContainerView->offsetX(), width);
    EXPECT_EQ(pageLabel(*controller), "2/2");
    EXPECT_TRUE(outlets.buttonOfPrevious->isEnabled());
    EXPECT_FALSE(outlets.buttonOfNext->isEnabled());
    // Again past a disabled button: at index 1 of 2 pages the press must leave the index alone.
    controller->buttonOfNextDidClicked();
    EXPECT_EQ(controller->index(), 1);
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return outlets.lyricContainerView->bounds().origin.x == width; },
                                               test::scaled(std::chrono::seconds(5))))
        << "the pager never showed page 2";

    // "使用" twice on page 2: its candidate, once.
    controller->buttonOfUseDidClicked();
    // The first press has closed the window by now. The test's own shared pointer keeps the
    // controller alive for the second press, after the registry has let it go.
    controller->buttonOfUseDidClicked();
    EXPECT_FALSE(controller->isWindowVisible());
    EXPECT_FALSE(WindowManager::shared().getViewController(LyricSearchViewController::kName));
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !posted.empty(); }, test::scaled(std::chrono::seconds(5))));
    // A press queues its answer on the main queue as it is handled: one of
    // the second press would run before this.
    ASSERT_TRUE(ranMainQueueUpToNow());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["type"].toInt(), 4);
    const auto chosen = posted[0]["lyricModels"][0].objectAs<LyricModel>();
    ASSERT_TRUE(chosen);
    // Compares pointers: the posted model must be the very object behind page 2, not an equal one.
    // The hub value and the playing record are held to the same object below.
    EXPECT_EQ(chosen, withLyric[1]);
    EXPECT_EQ(posted[0]["playingInfo"].objectAs<PlayingInfo>(), PlayingInfo::shared());
    const plat::Value playLyric = test::lyricHub().dataForKey("playLyric", HubValueKind::PlayAttribute);
    EXPECT_EQ(playLyric["type"].toInt(), 4);
    EXPECT_EQ(playLyric["model"].objectAs<LyricModel>(), chosen);
    {
        const auto& record = PlayingInfo::shared();
        // The block ends the lock before the wait for the file, so the record's mutex is not held
        // while other work may need it.
        std::lock_guard lock(*record);
        EXPECT_EQ(record->lyricModel, chosen);
    }
    // The chosen record becomes the song's own record file.
    const auto songRecord = lyricFolder_ / "SONGHASH.zql";
    ASSERT_TRUE(
        test::waitUntil([&] { return std::filesystem::exists(songRecord); }, test::scaled(std::chrono::seconds(5))));
    // The record is stored under the song's "SONGHASH.zql", the name playSong() puts into
    // UID4Lyric. No file named after the candidate's access key may remain beside it.
    EXPECT_FALSE(std::filesystem::exists(lyricFolder_ / (secondKey + ".zql")));
    // A file that cannot be read becomes an empty string, and text that does not parse becomes a
    // default Value, so either case shows up in the comparison below.
    const plat::Value saved = plat::json::parse(plat::readWholeFile(songRecord).value_or("")).value_or(plat::Value());
    EXPECT_EQ(saved["content"].toString(), lrcLyric(secondKey == "high" ? "High" : "Low"));
}

// With a single page there is nowhere to go, so both page buttons are hidden rather than disabled,
// while the label and the use button stay.
TEST_F(LyricSearchWindowTest, WithOnePageThePageButtonsHide) {
    server_.setRoutes(plat::Value{
        {"search", searchRoute({candidate("only", 50)})},
        {"download:only", downloadRoute(lrcLyric("Only"))},
    });
    playSong("ONEHASH", "Singer - Title");
    const auto controller = open();
    ASSERT_TRUE(controller);
    settle();
    const auto& outlets = controller->outlets();
    EXPECT_EQ(controller->handlers().size(), 1u);
    EXPECT_EQ(pageLabel(*controller), "1/1");
    EXPECT_TRUE(outlets.buttonOfPrevious->isHidden());
    EXPECT_TRUE(outlets.buttonOfNext->isHidden());
    EXPECT_FALSE(outlets.buttonOfUse->isHidden());
    // Index 0 is also the last index here, so the press must not move to a page that does not
    // exist.
    controller->buttonOfNextDidClicked();
    EXPECT_EQ(controller->index(), 0);
}

// Three different failures must look alike to the user. open() insists on an answer in each of
// them, so a failed search has to be reported to the window just as an empty one is.
TEST_F(LyricSearchWindowTest, NothingFoundShowsTheNotFoundViewAndUseOnlyCloses) {
    struct Case {
        const char* name;
        plat::Value routes;
    };
    // "broken" has no download route, so it is found but its lyric cannot be fetched. The last
    // case has no search route at all.
    const Case cases[]{
        {"no candidate", plat::Value{{"search", searchRoute({})}}},
        {"none with a lyric", plat::Value{{"search", searchRoute({candidate("broken", 50)})}}},
        {"search fails", plat::Value{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setRoutes(c.routes);
        playSong("NOHASH", "Singer - Title");
        const auto controller = open();
        ASSERT_TRUE(controller);
        settle();
        const auto& outlets = controller->outlets();
        EXPECT_TRUE(controller->handlers().empty());
        EXPECT_FALSE(outlets.viewOfNotFound->isHidden());
        // The outlets are of different control types. Naming plat::View as the element type lets
        // one loop go over them.
        for (const auto& hidden : std::initializer_list<std::shared_ptr<plat::View>>{
                 outlets.buttonOfUse, outlets.buttonOfNext, outlets.buttonOfPrevious, outlets.textFieldOfIndex}) {
            EXPECT_TRUE(hidden->isHidden());
        }
        controller->buttonOfUseDidClicked();
        EXPECT_FALSE(controller->isWindowVisible());
        // An answer of the press would be queued on the main queue by now.
        ASSERT_TRUE(ranMainQueueUpToNow());
        // posted is not cleared between rounds, so the check covers the earlier rounds as well.
        EXPECT_TRUE(posted.empty());
    }
}

// The server is ready to answer with "high", so the empty first window shows that the lookup stops
// at the missing network. The second opening then finds the record written in between.
TEST_F(LyricSearchWindowTest, WithTheNetworkDownTheSongsSavedRecordIsTheOnlyPage) {
    server_.setRoutes(plat::Value{{"search", searchRoute({candidate("high", 90)})},
                                  {"download:high", downloadRoute(lrcLyric("High"))}});
    const test::ScopedLyricReachability down{plat::Reachability::kNotReachable};
    playSong("SAVEDHASH", "Singer - Title");
    auto controller = open();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->handlers().empty());
    EXPECT_FALSE(controller->outlets().viewOfNotFound->isHidden());
    controller->close();

    // Written after the first window closed, under the song hash plus ".zql". The content is
    // Base64, in the form the server would send.
    plat::writeFileAtomically(lyricFolder_ / "SAVEDHASH.zql",
                              plat::json::serialize(plat::Value{{"content", lrcLyric("Saved")}, {"contenttype", 1}}));
    controller = open();
    ASSERT_TRUE(controller);
    EXPECT_EQ(pageLines(*controller), (std::vector<std::string>{"Saved one"}));
    // Covers both openings: neither one sent a search to the server.
    EXPECT_TRUE(searches().empty());
}

/// Searches whose answer waits until the test lets it go.
///
/// A held answer also lists a "marker" candidate, whose download fails at
/// once with an error that carries a tag. The error rides in that
/// candidate's model, which lives until the window has taken or dropped the
/// answer: the tag going tells that the answer was handled, also when the
/// window rightly did nothing with it.
class HeldSearchTest : public LyricSearchWindowTest {
protected:
    HeldSearchTest() {
        // A held search waits for the test, not for the clock: its own
        // request outlasts whatever the test lets through first, however
        // slow the machine. The server holds it 30 s at most.
        const double timeoutSeconds = std::chrono::duration<double>(test::scaled(std::chrono::seconds(60))).count();
        // The base constructor has already installed services with a plain download and a 5 s
        // timeout. These take their place before a test body starts a search.
        LyricManager::installServices({lyricFolder_, taggingDownload(tags_), timeoutSeconds});
    }

    /// The next search of `accessKey`'s candidate waits for `release`.
    void holdSearch(const std::string& accessKey) const {
        // The server keeps this search waiting until the gate file exists. The marker needs no
        // download route, because taggingDownload() answers for it before a request goes out.
        server_.setRoutes(plat::Value{
            {"search", plat::Value{{"hold_until", gate_.string()},
                                   {"body", plat::json::serialize(plat::Value{
                                                {"status", 200},
                                                {"info", "OK"},
                                                {"candidates",
                                                 plat::Array{candidate(accessKey, 90), candidate(kMarker, 10)}}})}}},
            {"download:held", downloadRoute(lrcLyric("Held"))},
            {"download:fresh", downloadRoute(lrcLyric("Fresh"))},
        });
    }
    // Setting routes replaces the whole table. "held" is therefore listed again: the held search
    // asks for its download after release(), when this table is in force.
    void serveAtOnce(const std::string& accessKey) const {
        server_.setRoutes(plat::Value{
            {"search", searchRoute({candidate(accessKey, 90)})},
            {"download:held", downloadRoute(lrcLyric("Held"))},
            {"download:fresh", downloadRoute(lrcLyric("Fresh"))},
        });
    }
    void release() const { plat::writeFileAtomically(gate_, "go"); }
    /// Runs until the held search's candidate was fetched, its answer on the way.
    bool heldAnswerFetched() const {
        return plat::RunLoop::main().runUntil(
            [&] {
                // The request shows that the download was asked for, not that its answer has
                // arrived. Callers still have to wait for what follows from it.
                for (const auto& request : server_.requests()) {
                    if (request.find("accesskey=held") != std::string::npos) return true;
                }
                return false;
            },
            test::scaled(std::chrono::seconds(10)));
    }
    /// Runs until the held answer was handled: its marker made and let go,
    /// or taken by the window.
    bool heldAnswerHandled(const LyricSearchViewController& controller) const {
        // Both endings are needed. A dropped answer frees the marker's tag, but a window that took
        // the answer keeps the model and with it the tag, so waiting for the tag alone would time
        // out.
        return plat::RunLoop::main().runUntil([&] { return markersLetGo() || tookMarker(controller); },
                                              test::scaled(std::chrono::seconds(20)));
    }
    std::shared_ptr<LyricSearchViewController> openWithoutWaiting() {
        auto controller = openedByName();
        if (controller) controller->showWithHandler(nullptr);
        // Tests change the routes right after this call. Waiting for the request makes sure the
        // search was already caught by the held route. The count is exactly 1, so this works for
        // the first search of a test.
        EXPECT_TRUE(test::waitUntil([&] { return searches().size() == 1; }, test::scaled(std::chrono::seconds(5))));
        return controller;
    }

    // Declared before gate_, which is built from it.
    test::TempDir gates_;
    const std::filesystem::path gate_ = gates_ / "go";

private:
    // Used as the candidate's access key, as the text looked for in the download address, and as
    // the first argument of the tagged error.
    static constexpr const char* kMarker = "marker";

    /// The tags of the markers' errors, made on the lookup's threads.
    struct MarkerTags {
        // Guards the list, which download threads append to while the test thread looks through
        // it.
        std::mutex mutex;
        // Weak pointers, so that the list itself does not keep a tag alive and hide that the
        // answer was let go.
        std::vector<std::weak_ptr<plat::Object>> made;
    };

    /// The lookup's downloads, but a marker's fails at once with a tagged
    /// error.
    static LyricRequestServices::DownloadFile taggingDownload(std::shared_ptr<MarkerTags> tags) {
        // The function shares ownership of the tags, so a download that runs late still has a
        // valid list to write to.
        return [tags = std::move(tags), fetch = test::requesterFileDownload(5)](
                   const std::string& url, const std::filesystem::path& folder, const std::string& fileName,
                   LyricRequestServices::FileHandler handler) {
            // The closing "&" makes the whole key match, so that an address with a longer key
            // beginning with "marker" is passed on to the real download.
            if (url.find("accesskey=" + std::string(kMarker) + "&") != std::string::npos) {
                const auto tag = std::make_shared<plat::Object>();
                {
                    // The lock ends with this block, before the handler runs, so whatever the
                    // handler sets off can take the mutex itself.
                    std::lock_guard lock(tags->mutex);
                    tags->made.push_back(tag);
                }
                handler(std::nullopt, plat::Error(kMarker, -1, plat::Value{{"tag", plat::ObjectRef(tag)}}));
                return;
            }
            // The requester may keep its completion after it ran: the
            // lookup's handler, and the answer it gathers, do not stay there.
            auto once = std::make_shared<LyricRequestServices::FileHandler>(std::move(handler));
            // The exchange moves the handler into a local and leaves null behind. A second call
            // does nothing, and the handler is destroyed when the block ends even if the requester
            // keeps this completion.
            fetch(url, folder, fileName, [once](const auto& file, const auto& error) {
                if (const auto call = std::exchange(*once, nullptr)) call(file, error);
            });
        };
    }

    bool markersLetGo() const {
        std::lock_guard lock(tags_->mutex);
        // all_of is true for an empty list, so without the first test the wait would end before a
        // marker had been made.
        return !tags_->made.empty() && std::ranges::all_of(tags_->made, [](const auto& tag) { return tag.expired(); });
    }
    static bool tookMarker(const LyricSearchViewController& controller) {
        // Entries of lyricModels() can be null, so each one is tested before its key is read.
        return std::ranges::any_of(controller.lyricModels(),
                                   [](const auto& model) { return model && model->accessKey() == kMarker; });
    }

    // Shared with the download function. As a member initializer it is ready before the
    // constructor body passes it on.
    const std::shared_ptr<MarkerTags> tags_ = std::make_shared<MarkerTags>();
};

// Two searches from one window overlap. The later one is answered first and shown, then the
// earlier one is released and must not replace it.
TEST_F(HeldSearchTest, ASearchAgainDropsTheAnswerOfTheEarlierOne) {
    holdSearch("held");
    playSong("RACEHASH", "Singer - Title");
    const auto controller = openWithoutWaiting();
    ASSERT_TRUE(controller);

    // The user adds "2" to the title and searches again; that answer comes first.
    serveAtOnce("fresh");
    const auto& song = controller->outlets().textFieldOfSong;
    // The key event is typed into the focused field. It appends to the text, so "Title" becomes
    // "Title2" and songName() follows before the search is pressed.
    ASSERT_TRUE(controller->window()->makeFirstResponder(song));
    plat::Event key;
    key.type = plat::EventType::KeyDown;
    key.characters = "2";
    song->keyDown(key);
    EXPECT_EQ(controller->songName(), "Title2");
    controller->buttonOfSearchDidClicked();
    ASSERT_TRUE(answered(*controller));
    EXPECT_NE(searches().back().find("keyword=Singer%20-%20Title2&"), std::string::npos) << searches().back();
    EXPECT_EQ(pageLines(*controller), (std::vector<std::string>{"Fresh one"}));

    release();
    // The fresh answer has no marker, so a tag can come from the held search alone. Without this
    // wait the checks below could pass before the old answer had arrived.
    ASSERT_TRUE(heldAnswerHandled(*controller)) << "the earlier search never answered";
    EXPECT_EQ(pageLines(*controller), (std::vector<std::string>{"Fresh one"}));
    ASSERT_EQ(controller->lyricModels().size(), 1u);
    EXPECT_EQ(controller->lyricModels()[0]->accessKey(), "fresh");
}

// The manager keeps the hashes it is looking up. The window's search for the same song must go out
// all the same, instead of being taken as a duplicate of the lookup that is held.
TEST_F(HeldSearchTest, TheSongsOwnLookupInFlightDoesNotHoldTheWindowBack) {
    holdSearch("held");
    playSong("BUSYHASH", "Singer - Title");
    LyricManager::shared()->getLyricWithKeyword(std::optional<std::string>("Singer - Title"), 215000,
                                                std::optional<std::string>("BUSYHASH"), false, nullptr);
    // The lookup has to reach the held route before the routes change, or it would be answered at
    // once and nothing would be in flight.
    ASSERT_TRUE(test::waitUntil([&] { return searches().size() == 1; }, test::scaled(std::chrono::seconds(5))));

    serveAtOnce("fresh");
    const auto controller = open();
    ASSERT_TRUE(controller);
    EXPECT_EQ(pageLines(*controller), (std::vector<std::string>{"Fresh one"}));
    EXPECT_TRUE(LyricManager::shared()->searchedSongHashes().contains("BUSYHASH.zql")) << "the song's lookup goes on";
    release();
    ASSERT_TRUE(heldAnswerFetched());
    // The hash leaves the set when the lookup ends. Waiting for that also keeps the lookup from
    // running on after the fixture is gone.
    EXPECT_TRUE(plat::RunLoop::main().runUntil([] { return LyricManager::shared()->searchedSongHashes().empty(); },
                                               test::scaled(std::chrono::seconds(10))));
}

// Closing before release() fixes the order: the answer cannot come first. The test's pointer keeps
// the closed controller readable, and its models, handlers and pages must all still be empty.
TEST_F(HeldSearchTest, AnAnswerAfterTheWindowClosedIsDropped) {
    holdSearch("held");
    playSong("LATEHASH", "Singer - Title");
    const auto controller = openWithoutWaiting();
    ASSERT_TRUE(controller);
    controller->close();
    release();
    ASSERT_TRUE(heldAnswerHandled(*controller)) << "the search never answered";
    EXPECT_TRUE(controller->lyricModels().empty());
    EXPECT_TRUE(controller->handlers().empty());
    EXPECT_TRUE(controller->outlets().lyricContainerView->subviews().empty());
}

TEST_F(LyricSearchWindowTest, AnotherKeyWindowClosesIt) {
    server_.setRoutes(plat::Value{{"search", searchRoute({})}});
    playSong("KEYHASH", "Singer - Title");
    const auto controller = open();
    ASSERT_TRUE(controller);
    // The window closes on losing key status, so it must have that status first or the test would
    // prove nothing.
    ASSERT_TRUE(controller->window()->isKeyWindow());
    const auto other = plat::Window::create({0, 0, 100, 100}, plat::kWindowStyleTitled);
    other->makeKeyAndOrderFront();
    EXPECT_FALSE(controller->isWindowVisible());
    EXPECT_FALSE(WindowManager::shared().getViewController(LyricSearchViewController::kName));
    other->close();
}

TEST_F(LyricSearchWindowTest, PreviewsFollowThePlayingSong) {
    serveThreeCandidates();
    playSong("TICKHASH", "Singer - Title");
    const auto controller = open();
    ASSERT_TRUE(controller);
    test::lyricHub().updateValue(3200, "playPosition", HubValueKind::PlayAttribute, true);
    for (const auto& page : controller->outlets().lyricContainerView->subviews()) {
        auto& preview = static_cast<LyricView&>(*page);
        EXPECT_EQ(preview.playingTick(), 3200);
        EXPECT_EQ(preview.getPlayingLine().line, 1) << "the second line plays from 3 s";
    }
    // A stop or another answer leaves the previews as they are.
    const auto before = pageLines(*controller);
    test::lyricHub().updateValue(plat::Value{{"status", 8}}, "playStatus", HubValueKind::PlayAttribute, true);
    EXPECT_EQ(pageLines(*controller), before);
}

// Focus shows in the opacity of the border: 0.1 at rest and 0.2 while the field is first
// responder.
TEST_F(LyricSearchWindowTest, FieldsShowTheirFocusAndTheWindowItsLook) {
    server_.setRoutes(plat::Value{{"search", searchRoute({})}});
    playSong("LOOKHASH", "Singer - Title");
    const auto controller = open();
    ASSERT_TRUE(controller);
    const auto& outlets = controller->outlets();
    const auto& singer = outlets.textFieldOfSinger;
    const auto& song = outlets.textFieldOfSong;
    EXPECT_EQ(singer->focusRingType(), plat::FocusRingType::None);
    EXPECT_FALSE(singer->isBezeled());
    EXPECT_FALSE(singer->isBordered());
    EXPECT_EQ(singer->layer()->borderWidth(), 1.0) << "a standard screen";
    EXPECT_EQ(singer->layer()->borderColor(), (plat::Color{0, 0, 0, 0.1}));
    ASSERT_TRUE(controller->window()->makeFirstResponder(singer));
    EXPECT_EQ(singer->layer()->borderColor(), (plat::Color{0, 0, 0, 0.2}));
    ASSERT_TRUE(controller->window()->makeFirstResponder(song));
    EXPECT_EQ(song->layer()->borderColor(), (plat::Color{0, 0, 0, 0.2}));
    // Moving the focus to the song field must also put the singer field back, not just mark the
    // new one.
    EXPECT_EQ(singer->layer()->borderColor(), (plat::Color{0, 0, 0, 0.1}));

    const auto& window = *controller->window();
    // Equal minimum and maximum sizes pin the window to the size of its view.
    EXPECT_EQ(window.minSize(), controller->view()->bounds().size);
    EXPECT_EQ(window.maxSize(), controller->view()->bounds().size);
    EXPECT_EQ(window.parentWindow(), WindowManager::shared().getWindowController("MainForm")->window());
    EXPECT_EQ(controller->view()->layer()->backgroundColor(), plat::Color::white());
    // Takes the separator to be the last sublayer, so a layer added after it would be measured
    // here instead.
    const auto& separator = controller->view()->layer()->sublayers().back();
    const plat::Rect bounds = controller->view()->bounds();
    EXPECT_EQ(separator->frame(), (plat::Rect{0, bounds.height() - 45, bounds.width(), 0.5}));
    EXPECT_EQ(separator->backgroundColor(), (plat::Color{0, 0, 0, 0.1}));
}

}  // namespace
}  // namespace lyric_search_test
