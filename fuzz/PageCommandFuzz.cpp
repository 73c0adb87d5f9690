// Bytes a page posts to the bridge, as the JSON text the web engine hands
// over, through the page host's handling of a trusted page's message, the
// command chain and every page-command handler filed at start-up, with a
// player and a video window that do nothing, no main page, the requester,
// the statistics manager and the file panel faked (PageCommandFakes.cpp) and
// a workspace that opens nothing. The folders and records live in a temporary home. Nothing may
// crash, and no message is answered more than once, at once or later.
// The windows of the fake registry are never made, and every menu is
// dismissed.
#include "platform/files/Bundle.h"
#include "platform/net/PublicAddress.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/Workspace.h"
#include "platform/web/PageMessage.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/CommonCmdHandler.h"
#include "shell/commands/MVCmdHandler.h"
#include "shell/commands/MVVideoController.h"
#include "shell/commands/PageCommandEntry.h"
#include "shell/commands/PageCommands.h"
#include "shell/commands/PlayControlCmdHandler.h"
#include "shell/commands/ProgressCmdDelegate.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace {

/// Stands in for the page host that sent the message, so the target links
/// without the web views and windows. It has no views: the sub-commands of
/// the common command that place things in the host's views are left out.
class QuietPageHost final : public ProgressCmdDelegate, public std::enable_shared_from_this<QuietPageHost> {
public:
    const std::string& hostName() const override { return name_; }
    std::weak_ptr<ProgressCmdDelegate> weakHost() override { return weak_from_this(); }
    std::shared_ptr<plat::View> hostView() override { return nullptr; }
    bool showsLegacyPage() const override { return false; }
    plat::Point changePoint(const plat::Point& point) const override { return point; }
    void setRectForView(std::string_view, const plat::Rect&) override {}
    void clearAllViewRect() override {}
    void viewState(const plat::Value&) override {}
    void registerCommands(std::set<std::int64_t>) override {}
    void sendCommand(std::int64_t, std::int64_t, const plat::Value&) override {}

private:
    const std::string name_ = "MainForm";
};

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

/// Whether routing reads the message as one of the sub-commands left out,
/// in any form it takes the numbers in.
bool needsThePageHost(const plat::Value& message) {
    if (pageCommandNumber(message["cmd"]) != commandNumber(PageCmd::Common)) return false;
    const auto subCmd = pageCommandNumber(message["subCmd"]);
    return subCmd == commandNumber(CommonCmd::PopupMenu) || subCmd == commandNumber(CommonCmd::SetViewRect) ||
           subCmd == commandNumber(CommonCmd::WebViewStatus);
}

class SilentAudioPlayer final : public AudioPlayerControls {
public:
    void play() override {}
    void pause() override {}
    void stop() override {}
    void setVolume(float) override {}
    void seekTo(double) override {}
};

/// Takes the video command's qualities and plays nothing.
class QuietVideoController final : public MVVideoController {
public:
    void showUnlessShowing() override {}
    void setMVHashes(const Hashes&, const std::string&) override {}
    void playHashQuality(MvQuality) override {}
    void changeHashQuality(MvQuality) override {}
    void playOrPause() override {}
    void exitFullMode() override {}
};

/// Opens nothing and reports that it did.
class QuietWorkspace final : public plat::Workspace {
public:
    std::optional<plat::Error> openURL(const std::string&) override { return std::nullopt; }
    bool openFile(const std::filesystem::path&) override { return true; }
    bool revealFile(const std::filesystem::path&) override { return true; }
    std::optional<plat::Error> launchNewInstance() override { return std::nullopt; }
    plat::NotificationCenter& notificationCenter() override { return center_; }

private:
    plat::NotificationCenter center_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plat::setResourceFolder(PLIMO_RESOURCES);
    // Settings, records and watched folders stay out of the user's home.
    char home[] = "/tmp/plimo-page-fuzz-XXXXXX";
    if (::mkdtemp(home)) ::setenv("PLIMO_HOME", home, 1);
    plat::Workspace::setCurrent(std::make_shared<QuietWorkspace>());
    auto& chain = CmdChainManager::shared();
    chain.addCmdHandler(std::make_shared<CommonCmdHandler>(MainPageFunction(), plat::isPublicUnicastAddress));
    chain.addCmdHandler(std::make_shared<PlayControlCmdHandler>(std::make_shared<SilentAudioPlayer>()));
    chain.addCmdHandler(
        std::make_shared<MVCmdHandler>([video = std::make_shared<QuietVideoController>()] { return video; }));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = plat::pageMessageFromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    // The host takes only dictionaries to the trusted-page check.
    if (!message || !message->isDictionary() || needsThePageHost(*message)) return 0;
    const auto answers = std::make_shared<int>(0);
    static const auto host = std::make_shared<QuietPageHost>();
    routePageMessage(
        *message, [answers](const plat::Value&) { ++*answers; }, *host);
    // Later answers come through the main queue.
    plat::RunLoop::main().runInMode(plat::RunLoopMode::Default, std::chrono::milliseconds(0), false);
    Require(*answers <= 1);
    return 0;
}
