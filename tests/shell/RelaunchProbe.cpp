// Starts as the program does, asks for a restart and ends; the new instance
// it starts writes the marker file named by $PLIMO_RELAUNCH_MARKER, saying
// whether it could claim the instance, and ends.

#include "foundation/hub/AppNotifyCenter.h"
#include "platform/files/AtomicFile.h"
#include "platform/instance/SingleInstance.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationMain.h"
#include "shell/ShellWiring.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char**) {
    const char* marker = std::getenv("PLIMO_RELAUNCH_MARKER");
    if (!marker || argc != 1) return 2;
    const std::filesystem::path first = std::string(marker) + ".first";
    // Claimed as the program does; the new instance must find it let go.
    const auto claim = plat::SingleInstance::claim("com.zq.mac.plimo.relaunchprobe", [](const auto&) {});
    if (std::filesystem::exists(first)) {
        const std::string role = claim.role == plat::SingleInstance::Role::Primary ? "relaunched " : "kept out ";
        return plat::writeFileAtomically(marker, role + std::to_string(::getpid())) ? 0 : 1;
    }
    if (claim.role != plat::SingleInstance::Role::Primary) return 1;
    if (!plat::writeFileAtomically(first, std::to_string(::getpid()))) return 1;

    AppNotifyCenter::makeShared({ZQAudioPlayer::shared(), nullptr});
    auto& application = plat::Application::shared();
    application.setDelegate(makeAppDelegate(shellServices()));
    plat::RunLoop::main().perform([] { plat::NotificationCenter::defaultCenter().post(kRestartApplicationNotify); });
    const int status = application.run();
    endApplication();
    // Alive until the new instance has claimed, so that only a claim let go
    // early lets it in.
    for (int i = 0; i < 600 && !std::filesystem::exists(marker); ++i) ::usleep(50'000);
    return status;
}
