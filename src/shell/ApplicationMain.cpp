#include "shell/ApplicationMain.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/identity/AppBundleInfo.h"
#include "foundation/log/LogAppender.h"
#include "platform/view/Application.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/ExtendedAttribute.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/TerminationSignals.h"
#include "platform/dispatch/WorkerPool.h"
#include "shell/AppDelegate.h"
#include "shell/EngineLogRoute.h"
#include "shell/ShellWiring.h"
#include "shell/startup/OpeningSoundProcedure.h"
#include "windows/WindowManager.h"

#include <chrono>
#include <cstdio>
#include <string_view>

namespace {

constexpr std::chrono::milliseconds kBackgroundJobGrace{250};

}  // namespace

std::optional<plat::Error> markLogFolder(const std::filesystem::path& folder) {
    return plat::setExtendedAttribute(folder, "user." + std::string(AppBundleInfo::main().identifier),
                                      std::string_view("\x01", 1));
}

void endApplication() {
    // Nothing runs the main queue any more: a worker waiting for it must not
    // keep the process from ending.
    plat::DispatchQueue::closeMain();
    plat::Application::shared().setDelegate(nullptr);
    // The windows and their web views go while the toolkit is whole, not
    // among the static objects at exit.
    WindowManager::shared().releaseAll();
    // A background job still running would otherwise meet the static objects
    // it uses while they are destroyed; one that does not end in time is
    // left behind rather than holding up the exit.
    plat::WorkerPool::shared().stopAndWait(kBackgroundJobGrace);
    // The start-up sound is not left behind: once started it schedules its
    // own release on the timer thread, which goes among the static objects.
    // It waits for nothing that could hang, and no new run starts now.
    OpeningSoundProcedure::stop();
}

int applicationMain(int argc, char** argv) {
    // First of all, so that a signal however early ends the program in
    // order, and before any thread starts, so that none but the watcher
    // takes the signals. One that comes before the main loop runs is acted
    // on once it does.
    const plat::TerminationSignals signals([](int) {
        plat::RunLoop::main().perform([] { plat::Application::shared().terminate(); });
    });

    const auto& bundle = AppBundleInfo::main();
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%.*s %.*s\n", static_cast<int>(bundle.name.size()), bundle.name.data(),
                    static_cast<int>(bundle.shortVersionString.size()), bundle.shortVersionString.data());
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s [--version]\n", argv[0]);
        return 2;
    }

    LogHelper::setApplicationVersion(std::string(bundle.shortVersionString), std::string(bundle.version));
    const auto logFolder = DirectoryManager::logDirectory();
    const auto markError = markLogFolder(logFolder);
    auto& appender = applog::LogAppender::shared();
    appender.setLevel(LogLevel::Info);
    appender.setConsoleLogOpen(false);
    if (!appender.open(logFolder, "plimo")) std::fprintf(stderr, "plimo: the log cannot be opened in %s\n", logFolder.c_str());
    routeEngineLogToLog();
    if (markError) {
        PLIMO_LOG_ERROR("Main", "log folder not marked: %s",
                        markError->localizedDescription().value_or(markError->domain()).c_str());
    }

    auto& application = plat::Application::shared();
    application.setDelegate(wireApplication());
    const int status = application.run();
    endApplication();
    return status;
}
