#pragma once

#include "LyricHubPlayer.h"
#include "LyricServer.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/lookup/LyricManager.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/search/LyricSearchViewController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Base64.h"
#include "platform/value/Json.h"
#include "player/playback/PlayingInfo.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lyric_search_test {

/// The main form as the search window sees it: a registered controller
/// whose window is the search window's parent.
class MainFormDouble final : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 640, 560})); }
};

/// An LRC lyric whose two lines are "<name> one" from 1 s and "<name> two"
/// from 3 s, as the service hands lyrics out: Base64.
inline std::string lrcLyric(const std::string& name) {
    const std::string text = "[00:01.00]" + name + " one\n[00:03.00]" + name + " two\n";
    return plat::base64Encode(plat::Bytes(text.begin(), text.end()));
}

inline plat::Value bodyRoute(const plat::Value& reply) { return plat::Value{{"body", plat::json::serialize(reply)}}; }

/// A search candidate with an LRC lyric.
inline plat::Value candidate(const std::string& accessKey, std::int64_t score) {
    return plat::Value{{"accesskey", accessKey}, {"id", accessKey + "-id"}, {"contenttype", 1}, {"score", score}};
}

inline plat::Value searchRoute(const plat::Array& candidates) {
    return bodyRoute(plat::Value{{"status", 200}, {"info", "OK"}, {"candidates", candidates}});
}

inline plat::Value downloadRoute(const std::string& content) {
    return bodyRoute(plat::Value{{"status", 200}, {"info", "OK"}, {"content", content}, {"charset", "utf8"}});
}

/// The key lines of a lyric model.
inline std::vector<std::string> keyLines(const LyricModel& model) {
    std::vector<std::string> texts;
    if (model.lyricDic() && model.lyricDic()->keyLines) {
        for (const auto& line : *model.lyricDic()->keyLines) texts.push_back(line.lineWord());
    }
    return texts;
}

/// The search window over the real lyric manager, the shared hub and the
/// current-song record, fetching from a loopback lyric server, with the
/// main form registered as its parent.
class LyricSearchFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::lyricHub();
        // The hub starts following lyric answers on the main queue.
        plat::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    LyricSearchFixture() {
        std::filesystem::create_directories(lyricFolder_);
        LyricManager::installServices({lyricFolder_, test::requesterFileDownload(5), 5});
        PlayingInfo::installServices({LyricManager::shared(), nullptr});
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
        LyricSearchViewController::registerClasses(test::lyricViewContext());
        WindowManager::shared().setFrameTypeStoryBoard({"", "Content"});
        mainForm_ = WindowManager::shared().adoptViewController(
            LyricSearchViewController::kParentWindowName, std::make_shared<MainFormDouble>(), FrameType::TitleWindow);
        answers_ = plat::NotificationCenter::defaultCenter().addObserver(
            LyricManager::kResponseNotification,
            [this](const plat::Notification& note) { posted.push_back(note.userInfo); });
    }

    ~LyricSearchFixture() override {
        if (const auto open = WindowManager::shared().getViewController(LyricSearchViewController::kName)) {
            WindowManager::shared().closeViewController(open);
        }
        mainForm_->setDestroyWhenClose(true);
        WindowManager::shared().closeViewController(mainForm_);
        playSong("", "", "");
        PlayingInfo::installServices({});
        plat::setResourceFolder(savedResources_);
    }

    /// Makes the song the current one, as the play command does.
    static void playSong(const std::string& hash, const std::string& name, const std::string& localHash = "") {
        const auto& record = PlayingInfo::shared();
        std::lock_guard lock(*record);
        record->songHash = hash;
        record->localHash = localHash;
        record->songName = name;
        record->duration = 215000;
        record->UID4Lyric = hash.empty() ? "" : hash + ".zql";
    }

    /// The window as the portrait page's search button reaches it: the one
    /// the registry keeps, else a new one it makes by name.
    static std::shared_ptr<LyricSearchViewController> openedByName() {
        auto& registry = WindowManager::shared();
        auto search = registry.getViewController(LyricSearchViewController::kName);
        if (!search) search = registry.viewController(LyricSearchViewController::kName, FrameType::ContentWindow);
        return std::dynamic_pointer_cast<LyricSearchViewController>(search);
    }

    /// Opens the search window as the portrait page does and waits for the
    /// answer to its first search.
    std::shared_ptr<LyricSearchViewController> open() {
        auto controller = openedByName();
        EXPECT_TRUE(controller);
        if (!controller) return nullptr;
        controller->showWithHandler(nullptr);
        EXPECT_TRUE(answered(*controller)) << "the search never answered";
        return controller;
    }

    /// Runs the main loop until the window shows an answer.
    static bool answered(const LyricSearchViewController& controller) {
        return plat::RunLoop::main().runUntil([&] { return !controller.lyricModels().empty(); },
                                              test::scaled(std::chrono::seconds(20)));
    }

    /// Runs the main loop until everything queued on the main queue before
    /// this call has run: what the window queued as it was pressed is done.
    static bool ranMainQueueUpToNow() {
        const auto reached = std::make_shared<bool>(false);
        plat::DispatchQueue::main()->async([reached] { *reached = true; });
        return plat::RunLoop::main().runUntil([&] { return *reached; }, test::scaled(std::chrono::seconds(10)));
    }

    /// The search requests the server got, with their queries.
    std::vector<std::string> searches() const {
        std::vector<std::string> found;
        for (const auto& request : server_.requests()) {
            if (request.starts_with("/search")) found.push_back(request);
        }
        return found;
    }

    /// Three candidates of "Singer - Title", one of them ("middle") with a
    /// download that fails. The answer lists them in the order their
    /// downloads finish.
    void serveThreeCandidates() const {
        server_.setRoutes(plat::Value{
            {"search", searchRoute({candidate("low", 10), candidate("high", 90), candidate("middle", 50)})},
            {"download:high", downloadRoute(lrcLyric("High"))},
            {"download:low", downloadRoute(lrcLyric("Low"))},
        });
    }

    test::TempDir home_;
    const std::filesystem::path lyricFolder_ = home_ / "Lyric";
    test::LyricServer server_;
    test::ScopedLyricAddresses addresses_{server_.url("/search"), server_.url("/download")};
    test::ScopedLyricReachability reachable_{plat::Reachability::kReachableViaLocalNetwork};
    std::vector<plat::Value> posted;
    std::shared_ptr<CommonViewController> mainForm_;

private:
    std::filesystem::path savedResources_;
    plat::Subscription answers_;
};

}  // namespace lyric_search_test
