/*
 * Checks how command-line arguments become URIs, how each URI is sorted into a file, a URL or a
 * refusal, and how a list of URIs reaches the application. The first two tests call launchURIs and
 * launchTarget directly; the third sends URIs through openHandedOver into the shared application,
 * where a recording delegate collects files and reopens and an event handler collects addresses.
 * The shared application outlives a test, so the third one takes both off again.
 */
#include "shell/LaunchURIs.h"

#include "platform/view/Application.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Kind = LaunchTarget::Kind;

struct RecordingDelegate : plat::ApplicationDelegate {
    bool applicationOpenFile(const std::filesystem::path& path) override {
        files.push_back(path);
        return true;
    }
    bool applicationShouldHandleReopen(bool) override {
        ++reopens;
        return true;
    }
    std::vector<std::filesystem::path> files;
    int reopens = 0;
};

}  // namespace

TEST(LaunchURIs, ArgumentsBecomeFilesAndURLsAndTheRestIsRefused) {
    const test::TempDir folder;
    // A colon makes it look like a URI; the file it names wins.
    std::ofstream(folder / "a:b.mp3") << "x";
    struct Case {
        std::string argument;
        Kind kind;
        std::string value;
    };
    // With the folder /tmp/x, "../up/song one.flac" comes out as /tmp/up/song one.flac, though no
    // such file exists. A plain path keeps "%41" as typed, while "%20" in a file URI becomes a
    // space.
    const Case cases[] = {
        {"song.mp3", Kind::File, (folder / "song.mp3").string()},
        {"../up/song one.flac", Kind::File, (folder.path().parent_path() / "up" / "song one.flac").string()},
        {"/music/%41.mp3", Kind::File, "/music/%41.mp3"},
        {"a:b.mp3", Kind::File, (folder / "a:b.mp3").string()},
        {"file:///music/one%20two.mp3", Kind::File, "/music/one two.mp3"},
        {"https://y.plimo.com/song?id=1", Kind::URL, "https://y.plimo.com/song?id=1"},
        {"HTTP://y.plimo.com/", Kind::URL, "HTTP://y.plimo.com/"},
        {"plimo://play?hash=ab12", Kind::URL, "plimo://play?hash=ab12"},
        {"ftp://y.plimo.com/song.mp3", Kind::Refused, ""},
        {"file:///music/%00.mp3", Kind::Refused, ""},
        {"javascript:alert(1)", Kind::Refused, ""},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto uris = launchURIs({c.argument}, folder.path(), why);
        // A refusal yields no list, so there is nothing to pass on to launchTarget.
        if (c.kind == Kind::Refused) {
            EXPECT_FALSE(uris) << c.argument;
            EXPECT_EQ(why, "cannot open " + c.argument);
            continue;
        }
        ASSERT_TRUE(uris) << c.argument << ": " << why;
        ASSERT_EQ(uris->size(), 1u);
        const auto target = launchTarget(uris->front());
        EXPECT_EQ(target.kind, c.kind) << c.argument;
        EXPECT_EQ(target.value, c.value) << c.argument;
    }
}

TEST(LaunchURIs, AnOptionRefusesTheWholeCommandLine) {
    std::string why;
    EXPECT_FALSE(launchURIs({"song.mp3", "--play"}, "/music", why));
    EXPECT_EQ(why, "unknown option --play");
    // No arguments at all is a success with an empty list, not a refusal.
    const auto none = launchURIs({}, "/music", why);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(LaunchURIs, HandedOverFilesAndURLsTakeTheirRoadsAndNothingReopens) {
    auto& application = plat::Application::shared();
    const auto delegate = std::make_shared<RecordingDelegate>();
    application.setDelegate(delegate);
    std::vector<std::string> urls;
    application.setURLEventHandler([&](const std::optional<std::string>& url) { urls.push_back(url.value_or("")); });

    // The refused ftp address is dropped without holding back the plimo one behind it.
    openHandedOver({"file:///music/one%20two.mp3", "https://y.plimo.com/a", "ftp://y.plimo.com/b", "plimo://c"},
                   application);
    EXPECT_EQ(delegate->files, std::vector<std::filesystem::path>{"/music/one two.mp3"});
    EXPECT_EQ(urls, (std::vector<std::string>{"https://y.plimo.com/a", "plimo://c"}));
    EXPECT_EQ(delegate->reopens, 0);

    // Only the empty list asks for a reopen; the file count stays at one.
    openHandedOver({}, application);
    EXPECT_EQ(delegate->reopens, 1);
    EXPECT_EQ(delegate->files.size(), 1u);

    // The handler refers to the local `urls`, so it must not stay installed after the test
    // returns.
    application.setURLEventHandler(nullptr);
    application.setDelegate(nullptr);
}
