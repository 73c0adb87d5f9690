/*
 * Checks the path from the open panel through the folder scan to the handler that receives the
 * songs. A presenter stands in for the panel and answers at once, the scan walks the chosen paths
 * while a window shows its progress, and the tests run the main loop until the result and the
 * window's closing have both arrived. The handler's result is shared under a mutex. Further tests
 * cover cancelling and the rule for what the panel lets a user pick.
 */
#include "library/files/SelectFile.h"

#include "FilesFakes.h"
#include "library/bookmark/Bookmark.h"
#include "library/files/ScanningFilesViewController.h"
#include "platform/runloop/RunLoop.h"
#include "support/GeneratedMedia.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> pathsOf(const plat::Array& songs) {
    std::vector<std::string> paths;
    for (const auto& song : songs) paths.push_back(song["path"].toString());
    return paths;
}

// Each test gets its own folder tree, fake services and `SelectFile`, while the panel's presenter
// and the `PlayingInfo` services are global and are reset around it.
class SelectFileTest : public testing::Test {
protected:
    void SetUp() override {
        // root/ with a subfolder, a bundle, hidden items, a refused
        // extension, a text file and a link back to itself.
        fs::create_directories(root / "sub" / ".secret");
        fs::create_directories(root / "X.app" / "Contents");
        // Together with "sub/b-two.flac" and the file inside "X.app", this is what a scan of the
        // root should find. The other entries must be left out.
        fs::copy_file(test::generatedMedia("tagged.mp3"), root / "a-one.mp3");
        fs::copy_file(test::generatedMedia("tagged.flac"), root / "sub" / "b-two.flac");
        fs::copy_file(test::generatedMedia("tagged.wav"), root / "X.app" / "Contents" / "inner.wav");
        fs::copy_file(test::generatedMedia("tagged.mp3"), root / ".hidden.mp3");
        fs::copy_file(test::generatedMedia("tagged.mp3"), root / "sub" / ".secret" / "c.mp3");
        // The extension differs from an accepted one only in case, which is enough for it to be
        // refused.
        fs::copy_file(test::generatedMedia("tagged.mp3"), root / "Song.MP3");
        std::ofstream(root / "notes.txt") << "words";
        // A scan that followed this link would enter the root again and again.
        fs::create_directory_symlink(root, root / "loop");
        // Opening a pipe would wait for a writer that never comes.
        ASSERT_EQ(mkfifo((root / "fifo.mp3").c_str(), 0600), 0);
        plat::OpenPanel::setPresenter(nullptr);
    }
    // The presenter holds `this` and a test may have installed its own hash store, so both must be
    // gone before the fixture is destroyed.
    void TearDown() override {
        plat::OpenPanel::setPresenter(nullptr);
        PlayingInfo::installServices({});
    }

    // Answers OK with `urls`, keeping the panel's settings.
    void chooseOnOK(std::vector<fs::path> urls) {
        // `urls` is copied into the presenter, as it runs after this function has returned. The
        // panel's settings are copied out because the panel is only borrowed during the call.
        plat::OpenPanel::setPresenter([this, urls](plat::OpenPanel& panel) {
            ++presented;
            prompt = panel.prompt();
            directory = panel.directoryURL();
            filesAndFolders = panel.canChooseFiles() && panel.canChooseDirectories() && panel.allowsMultipleSelection();
            panel.setURLs(urls);
            return plat::OpenPanel::Response::OK;
        });
    }

    // Selects and waits until the handler ran and the window went.
    std::optional<plat::Array> selectAndWait(std::int64_t type, bool noNeedHash) {
        // Stays unset until the handler runs, so a scan that found nothing, an empty array,
        // differs from a handler that was never called.
        std::optional<plat::Array> result;
        selectFile->selectWithTitle("确定", type, noNeedHash, [&](const plat::Array& songs) {
            std::lock_guard lock(mutex);
            result = songs;
        });
        const bool done = plat::RunLoop::main().runUntil(
            [&] {
                // The handler may run on another thread, so the result is read under the same
                // mutex it is written under. Waiting for the window as well lets tests inspect the
                // closed state.
                std::lock_guard lock(mutex);
                return result.has_value() && services.windows->closed > 0;
            },
            20s);
        EXPECT_TRUE(done) << "the scan did not end";
        std::lock_guard lock(mutex);
        return result;
    }

    test::TempDir dir;
    const fs::path root = dir / "root";
    test::InstalledFilesServices services;
    const std::shared_ptr<SelectFile> selectFile = std::make_shared<SelectFile>();
    std::mutex mutex;
    int presented = 0;
    std::string prompt;
    std::optional<fs::path> directory;
    bool filesAndFolders = false;
};

TEST_F(SelectFileTest, ScansChosenFoldersAndFilesInOrder) {
    // The content is a WAV file under an .ogg name, so the extension alone decides that it is
    // accepted.
    const fs::path chosen = dir / "chosen.ogg";  // the panel's filter was applied already
    fs::copy_file(test::generatedMedia("tone.wav"), chosen);
    chooseOnOK({root, chosen});
    const auto songs = selectAndWait(0, false);
    ASSERT_TRUE(songs);
    // Names within the root come in byte order, where the capital X sorts before a and s. The
    // separately chosen file follows because it was second in the selection. The bundle is entered
    // here, although the panel does not let a user pick it.
    EXPECT_EQ(pathsOf(*songs),
              (std::vector<std::string>{(root / "X.app/Contents/inner.wav").string(), (root / "a-one.mp3").string(),
                                        (root / "sub/b-two.flac").string(), chosen.string()}));
    EXPECT_EQ((*songs)[1]["hash"].toString().size(), 32u);
    EXPECT_EQ(prompt, "确定");
    EXPECT_TRUE(filesAndFolders);
    EXPECT_FALSE(directory);
    EXPECT_FALSE(selectFile->scanning());
    // Type 0: nothing bookmarked.
    EXPECT_FALSE(Bookmark::shared()->restoreBookmarkWithKey((root / "a-one.mp3").string()));
}

TEST_F(SelectFileTest, TheScanningWindowShowsEachFileAndGoes) {
    chooseOnOK({root / "sub"});
    ASSERT_TRUE(selectAndWait(0, true));
    // The whole sequence is compared, so an extra window or a second close would fail as well.
    EXPECT_EQ(services.windows->events, (std::vector<std::string>{"make ScaningFiles 2", "show MainForm 2", "close"}));
    EXPECT_TRUE(services.windows->spinningWhenShown);
    ASSERT_EQ(services.windows->windows.size(), 1u);
    const auto& [controllerPointer, window] = *services.windows->windows.begin();
    const auto* controller = dynamic_cast<const ScanningFilesViewController*>(controllerPointer);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(window->title(), "正在扫描");
    // Equal limits keep the window from being resized.
    EXPECT_EQ(window->minSize(), window->maxSize());
    EXPECT_EQ(window->minSize().width, controller->textField()->superview()->bounds().size.width);
    // The text still names the last file scanned, the only one accepted in this folder.
    EXPECT_EQ(controller->textField()->stringValue(), "正在添加：" + (root / "sub/b-two.flac").string());
    // The controller has been given up once the window is closed; the window entry above is kept
    // by the fake for inspection.
    EXPECT_TRUE(services.windows->controllers.empty());
}

// Type 1 differs from type 0 in two ways seen here: the panel starts in the music folder, and each
// song found is bookmarked under its path.
TEST_F(SelectFileTest, BookmarksEveryFileForAStartFolder) {
    const test::ScopedEnv music("XDG_MUSIC_DIR", (dir / "Music").string());
    chooseOnOK({root / "sub"});
    const auto songs = selectAndWait(1, true);
    ASSERT_TRUE(songs);
    ASSERT_EQ(songs->size(), 1u);
    // The fallback shows that the key is present with an empty value: a missing key would give
    // "absent".
    EXPECT_EQ((*songs)[0]["hash"].toString("absent"), "");
    EXPECT_EQ(directory, dir / "Music");
    EXPECT_EQ(Bookmark::shared()->restoreBookmarkWithKey((root / "sub/b-two.flac").string()), root / "sub/b-two.flac");
}

TEST_F(SelectFileTest, ACancelledPanelCallsNoHandler) {
    plat::OpenPanel::setPresenter([this](plat::OpenPanel&) {
        ++presented;
        return plat::OpenPanel::Response::Cancel;
    });
    bool called = false;
    selectFile->selectWithTitle("确定", 2, false, [&](const plat::Array&) { called = true; });
    // The window's closing marks the end of the attempt even though no handler is called, so the
    // checks below do not run too early.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return services.windows->closed > 0; }, 10s));
    EXPECT_EQ(presented, 1);
    EXPECT_FALSE(called);
    EXPECT_FALSE(selectFile->scanning());
}

TEST_F(SelectFileTest, CancelInTheWindowDropsTheFolderAndIgnoresNewSelections) {
    // This store blocks the scan at the second hash request. The selection therefore asks for
    // hashes by passing false for `noNeedHash`.
    const auto store = std::make_shared<test::HoldingHashStore>(2);
    PlayingInfo::installServices({nullptr, store});
    chooseOnOK({root});
    std::optional<plat::Array> result;
    selectFile->selectWithTitle("确定", 0, false, [&](const plat::Array& songs) {
        std::lock_guard lock(mutex);
        result = songs;
    });
    // The scan is held at its second file, after the first went to the window.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return store->reached.isOpen(); }, 20s));
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return services.windows->shown > 0; }, 10s));
    EXPECT_TRUE(selectFile->scanning());

    bool secondCalled = false;
    // While the first scan is held, a new selection is dropped before the panel is shown, so
    // `presented` stays at 1.
    selectFile->selectWithTitle("确定", 0, false, [&](const plat::Array&) { secondCalled = true; });
    EXPECT_EQ(presented, 1);

    const auto controller =
        std::dynamic_pointer_cast<ScanningFilesViewController>(services.windows->getViewController("ScaningFiles"));
    ASSERT_TRUE(controller);
    // Cancelling must come before the store is released, or the scan could finish the folder
    // first.
    controller->cancelDidClick();
    store->release.open();
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        },
        20s));
    // The handler is still called after a cancel, but with an empty array: the file already
    // scanned is discarded too.
    EXPECT_TRUE(result->empty());
    EXPECT_FALSE(secondCalled);
}

TEST_F(SelectFileTest, ClosingTheScanningWindowCancels) {
    const auto controller = ScanningFilesViewController::getController();
    ASSERT_TRUE(controller);
    EXPECT_FALSE(controller->canceled());
    // Closing the window directly must have the same effect as the cancel button.
    controller->view()->window()->close();
    EXPECT_TRUE(controller->canceled());
    EXPECT_FALSE(controller->indicator()->isAnimating());
}

struct EnableCase {
    const char* path;  // below the fixture's root
    bool enabled;
};

TEST_F(SelectFileTest, PanelEnablesFoldersAndDeclaredExtensions) {
    // A folder stays selectable whatever its name, so its extension must not be tested as if it
    // were a file's.
    fs::create_directories(root / "Folder.mp3");
    // The name alone does not make a bundle: this folder has no "Contents", unlike "X.app", and
    // stays enabled.
    fs::create_directories(root / "Empty.app");
    std::ofstream(root / "noextension") << "x";
    const EnableCase cases[] = {
        {"sub", true},        {"X.app", false},       {"Empty.app", true},
        {"Folder.mp3", true}, {"a-one.mp3", true},    {"Song.MP3", false},
        {"notes.txt", false}, {"noextension", false}, {"sub/b-two.flac", true},
    };
    plat::OpenPanel panel;
    for (const auto& c : cases) {
        EXPECT_EQ(selectFile->panelShouldEnableURL(panel, root / c.path), c.enabled) << c.path;
    }
    EXPECT_TRUE(SelectFile::isApp(root / "X.app"));
    EXPECT_FALSE(SelectFile::isApp(root / "sub"));
    // The link counts as existing because its target, the root, exists.
    EXPECT_TRUE(SelectFile::isFileExistAtPath(root / "loop"));
    EXPECT_FALSE(SelectFile::isFileExistAtPath(root / "none"));
    const auto& allowed = SelectFile::allowOpenExtensions();
    for (const char* ext : {"mp3", "flac", "wav", "m4a", "ogg"}) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), ext), allowed.end()) << ext;
    }
}

}  // namespace
