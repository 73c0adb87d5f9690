/*
 * Follows an update from the press on the prompt's button to the opened installer, over a local
 * HTTPS server. pressUpdate gives the prompt an offer, presses its right button and returns the
 * download window that the window manager then holds. The tests compare that window's status,
 * label and button with what the server was asked, what lies in the updates folder and which files
 * the workspace was told to open. Completions arrive on the main loop, so a test either runs the
 * loop to receive them or leaves it still to act first.
 */
#include "UpdateFixture.h"

#include "foundation/controls/ZQButton.h"
#include "foundation/crypto/Md5.h"
#include "platform/controls/ProgressIndicator.h"
#include "platform/controls/TextField.h"
#include "shell/update/UpdateViewController.h"

#include <sys/stat.h>

namespace {

using namespace update_test;

// The same string is served, hashed and compared with the file on disk, so a match means that the
// whole body arrived unchanged.
const std::string kInstaller(300000, 'i');

class UpdateDownload : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        server.put("setup.deb", kInstaller);
    }
    /// The prompt with an offer of `url` and `hash`, its update button pressed.
    std::shared_ptr<UpdatingViewController> pressUpdate(const std::string& url, const std::string& hash) {
        // This prompt asks the server nothing, so the server's request list holds downloads only.
        prompt = UpdateViewController::getControllerWithoutRequest();
        UpdateViewModel model;
        model.status = 1;
        // Status 1 with some info is enough for the prompt to be an offer. The hash plays no part
        // in that, which is how the case without a hash still gets as far as a download.
        model.info = "A";
        model.downloadURL = url;
        model.verification = hash;
        prompt->setViewModel(model);
        // No time passes, but the loop turns, so the offer is in place before the button is
        // pressed.
        advance(0);
        prompt->showWithHandler(nullptr);
        prompt->rightButton()->performClick();
        // Null when the press registered no download window.
        return registeredDownload();
    }
    std::string label(const UpdatingViewController& window) const { return window.label()->stringValue(); }
    // Waits for the label as well as the status, so the text can be compared straight after.
    bool awaitStatus(const UpdatingViewController& window, std::uint64_t status) {
        return runUntil([&] { return window.status() == status && !label(window).empty(); });
    }

    // Held here so that a test can still ask, after the press, whether the prompt's window has
    // closed.
    std::shared_ptr<UpdateViewController> prompt;
};

TEST_F(UpdateDownload, AVerifiedInstallerIsOpenedAndGoneFifteenSecondsLater) {
    // Blanks in the address are dropped; the hash is compared in any case.
    const std::string spaced = " " + server.url("/files/set up.deb").insert(8, " ");
    std::string hash = md5(kInstaller);
    std::transform(hash.begin(), hash.end(), hash.begin(), ::toupper);
    const auto window = pressUpdate(spaced, hash);
    ASSERT_TRUE(window);
    const auto target = UpdatingViewController::updatesFolder() / "setup.deb";
    ASSERT_TRUE(runUntil([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), std::vector<std::string>{target.string()});
    EXPECT_EQ(plat::readWholeFile(target), kInstaller);
    EXPECT_EQ(window->status(), UpdatingViewController::kDownloaded);
    EXPECT_EQ(label(*window), "可以安装了");
    EXPECT_FALSE(window->isWindowVisible());  // closed at once
    EXPECT_FALSE(prompt->isWindowVisible());
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/files/setup.deb"});
    // Ours alone, and never made executable.
    struct stat folder {};
    ASSERT_EQ(::stat(UpdatingViewController::updatesFolder().c_str(), &folder), 0);
    // The mask drops the file-type bits and keeps the permissions: 0700 leaves access to the owner
    // alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat file {};
    // Asserted, because the zeroed struct left by a failed stat would pass the check below.
    ASSERT_EQ(::stat(target.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0111, 0u);
    // Setting the state again only shows it: the installer is opened once.
    window->setStatus(UpdatingViewController::kDownloaded);
    EXPECT_EQ(opened().size(), 1u);

    advance(14.9);
    // The predicate never holds, so this just runs the loop for 100 ms and gives a removal that
    // comes too early the time to happen.
    plat::RunLoop::main().runUntil([] { return false; }, 100ms);
    EXPECT_TRUE(std::filesystem::exists(target));
    // 14.9 and 0.2 seconds make 15.1, just past the fifteen.
    advance(0.2);
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(target); }));
}

TEST_F(UpdateDownload, ACancelAfterTheTransferEndedLeavesNothing) {
    const auto window = pressUpdate(server.url("/files/setup.deb"), md5(kInstaller));
    ASSERT_TRUE(window);
    // The main loop stays still: the installer is verified and kept, but its
    // completion has not reached the window when cancel is pressed.
    const auto target = UpdatingViewController::updatesFolder() / "setup.deb";
    // Unlike runUntil this wait leaves the main loop alone. With runUntil the completion would be
    // delivered and there would be nothing left to cancel.
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(target); }, test::scaled(20s)));
    // Proves that the wanted moment was reached: the file is there while the window still believes
    // it is downloading.
    ASSERT_EQ(window->status(), UpdatingViewController::kDownloading);
    window->button()->performClick();
    EXPECT_FALSE(window->isWindowVisible());
    // The loop runs again only here, so the completion left waiting meets a cancelled window: the
    // file must go and nothing may be opened.
    EXPECT_TRUE(runUntil([] { return updatesFolderEmpty(); }));
    EXPECT_TRUE(opened().empty());
}

TEST_F(UpdateDownload, EveryFailureShowsRetryAndLeavesNothing) {
    const std::string hash = md5(kInstaller);
    // The wrong hash has the 32 digits of a real MD5, so its form does not give it away. The last
    // five cases carry the right hash, so their failure comes from the address or the answer.
    const struct {
        std::string url;
        std::string hash;
    } cases[] = {
        {server.url("/files/setup.deb"), std::string(32, '0')},                            // wrong hash
        {server.url("/files/setup.deb"), ""},                                              // no hash
        {server.url("/files/missing.deb"), hash},                                          // 404
        {"https://127.0.0.1:" + std::to_string(test::closedPort()) + "/setup.deb", hash},  // refused
        {"http://127.0.0.1:1/files/setup.deb", hash},                                      // not https
        {server.url("/files/.."), hash},                                                   // no plain file name
        {server.url("/files/"), hash},
    };
    for (const auto& c : cases) {
        const auto window = pressUpdate(c.url, c.hash);
        ASSERT_TRUE(window) << c.url;
        ASSERT_TRUE(awaitStatus(*window, UpdatingViewController::kFailed)) << c.url;
        EXPECT_EQ(label(*window), "下载失败，请稍后再试");
        EXPECT_EQ(window->button()->title(), "重试");
        EXPECT_TRUE(window->isWindowVisible());
        EXPECT_TRUE(opened().empty()) << c.url;
        // Awaited, since the folder may be emptied a little after the failure is shown.
        EXPECT_TRUE(runUntil([] { return updatesFolderEmpty(); })) << c.url;
        // Empties the shared registry, so the next case cannot pick up this one's window.
        WindowManager::shared().releaseAll();
    }
}

// The file is missing at first, so the first try fails; once it is put there, the same window
// succeeds with the address and hash it already has.
TEST_F(UpdateDownload, RetryAfterAFailureSucceeds) {
    const auto window = pressUpdate(server.url("/files/late.deb"), md5(kInstaller));
    ASSERT_TRUE(awaitStatus(*window, UpdatingViewController::kFailed));
    server.put("late.deb", kInstaller);
    window->button()->performClick();
    ASSERT_TRUE(runUntil([&] { return !opened().empty(); }));
    EXPECT_EQ(window->status(), UpdatingViewController::kDownloaded);
}

TEST_F(UpdateDownload, NoNetworkShowsItsStateAndRetryDownloadsOnceItIsBack) {
    // Set before the press, because the network state is looked at when the download starts.
    plat::Reachability::shared().setOverride(plat::Reachability::kNotReachable);
    const auto window = pressUpdate(server.url("/files/setup.deb"), md5(kInstaller));
    ASSERT_TRUE(window);
    // Read without waiting: the press alone leads to this state, and no request goes out.
    EXPECT_EQ(window->status(), UpdatingViewController::kNoNetwork);
    EXPECT_EQ(label(*window), "当前网络不可用，请检查您的网络");
    EXPECT_EQ(window->button()->title(), "重试");
    EXPECT_TRUE(server.requests().empty());
    plat::Reachability::shared().setOverride(plat::Reachability::kReachableViaLocalNetwork);
    window->button()->performClick();
    EXPECT_TRUE(runUntil([&] { return !opened().empty(); }));
}

TEST_F(UpdateDownload, HalfABodyShowsHalfTheSizeAndCancelLeavesNothing) {
    // Half of 1000000 bytes is 500000, a progress of exactly 0.5, which a double holds without
    // rounding; the equality test below relies on that.
    const std::string body(1000000, 'h');
    server.put("big.deb", body);
    const auto window = pressUpdate(server.url("/halves/big.deb"), md5(body));
    ASSERT_TRUE(window);
    ASSERT_TRUE(runUntil([&] { return window->progressBar()->doubleValue() == 0.5; }));
    EXPECT_EQ(window->labelOfFileSizeProgress()->stringValue(), "0.5 MB / 1.0 MB");
    EXPECT_EQ(window->status(), UpdatingViewController::kDownloading);
    EXPECT_EQ(label(*window), "正在下载更新");
    EXPECT_EQ(window->button()->title(), "取消");

    window->button()->performClick();
    EXPECT_FALSE(window->isWindowVisible());
    // Let go only after the cancel, so whatever the server still does meets a download that was
    // given up.
    server.go();
    EXPECT_TRUE(runUntil([] { return updatesFolderEmpty(); }));
    // Another 300 ms of the loop, so that a late opening of the installer would show up in the
    // list.
    plat::RunLoop::main().runUntil([] { return false; }, 300ms);
    EXPECT_TRUE(opened().empty());
}

}  // namespace
