#include "shell/ApplicationMain.h"

#include "engine/core/EngineLog.h"
#include "engine/ffmpeg/AudioFileCheck.h"
#include "engine/ffmpeg/MediaLibrary.h"
#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/identity/AppBundleInfo.h"
#include "foundation/log/LogAppender.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/files/ApplicationHome.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ExtendedAttribute.h"
#include "platform/instance/SingleInstance.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/TerminationSignals.h"
#include "platform/view/Application.h"
#include "shell/AppDelegate.h"
#include "shell/EngineLogRoute.h"
#include "shell/LaunchURIs.h"
#include "shell/ShellWiring.h"
#include "shell/about/ZQAboutWindow.h"
#include "shell/startup/OpeningSoundProcedure.h"
#include "windows/WindowManager.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::chrono::milliseconds kBackgroundJobGrace{250};
// A running program that is still starting answers once its main loop runs.
constexpr std::chrono::seconds kHandOverTimeout{30};

/// Names each file that cannot be played, and why, on standard error and
/// leaves it out: the program starts with the rest. Whether there was one.
bool dropUnplayableFiles(std::vector<std::string>& uris) {
    const auto unplayable = [](const std::string& uri) {
        const auto target = launchTarget(uri);
        std::error_code error;
        // A folder is the music library's to look into.
        if (target.kind != LaunchTarget::Kind::File || std::filesystem::is_directory(target.value, error)) {
            return false;
        }
        const auto problem = PlimoPlayer::audioFileProblem(target.value);
        if (problem) {
            std::fprintf(stderr, "plimo: %s: %s\n", target.value.c_str(), PlimoPlayer::audioFileProblemText(*problem));
        }
        return problem.has_value();
    };
    return std::erase_if(uris, unplayable) > 0;
}

/// With "--version" alone: prints the name and version. Whether it did.
bool printedVersion(int argc, char** argv, const AppBundleInfo& bundle) {
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("%.*s %.*s\n", static_cast<int>(bundle.name.size()), bundle.name.data(),
                    static_cast<int>(bundle.shortVersionString.size()), bundle.shortVersionString.data());
        return true;
    }
    return false;
}

/// The exit status of a start that does not run the program: one that
/// handed its files to the running instance, or that could not take the
/// instance lock. Nothing for the primary, which runs it.
std::optional<int> exitStatusUnlessPrimary(const plat::SingleInstance::Claim& claim, const std::string& busName,
                                           const std::vector<std::string>& uris, bool someUnplayable,
                                           std::stop_token handOverStop, const std::atomic<int>& stoppedBy) {
    switch (claim.role) {
        case plat::SingleInstance::Role::Secondary:
            // Nothing left to hand over: the running one is not disturbed.
            if (someUnplayable && uris.empty()) return 1;
            if (const auto error = plat::SingleInstance::handOver(busName, uris, kHandOverTimeout, handOverStop)) {
                if (const int signal = stoppedBy) {
                    std::fprintf(stderr, "plimo: %s while waiting for the running plimo to answer\n",
                                 strsignal(signal));
                    return 128 + signal;
                }
                std::fprintf(stderr, "plimo: already running, and the request could not be handed to it: %s\n",
                             error->c_str());
                return 1;
            }
            return someUnplayable ? 1 : 0;
        case plat::SingleInstance::Role::Failed:
            std::fprintf(stderr, "plimo: the instance lock cannot be taken: %s\n", claim.why.c_str());
            return 1;
        case plat::SingleInstance::Role::Primary: break;
    }
    return std::nullopt;
}

/// Marks and opens the log folder and sends the engine's log there.
void openLog(const AppBundleInfo& bundle) {
    LogHelper::setApplicationVersion(std::string(bundle.shortVersionString), std::string(bundle.version));
    const auto logFolder = DirectoryManager::logDirectory();
    const auto markError = markLogFolder(logFolder);
    auto& appender = applog::LogAppender::shared();
    appender.setLevel(LogLevel::Info);
    appender.setConsoleLogOpen(false);
    if (!appender.open(logFolder, "plimo"))
        std::fprintf(stderr, "plimo: the log cannot be opened in %s\n", logFolder.c_str());
    routeEngineLogToLog();
    if (markError) {
        PLIMO_LOG_ERROR("Main", "log folder not marked: %s",
                        markError->localizedDescription().value_or(markError->domain()).c_str());
    }
}

/// This instance alone writes here now: what a killed run left half
/// written goes before anything reads or writes the files beside it.
void removeHalfWrittenFiles() {
    for (const auto& stale : plat::removeStaleTemporaries(plat::applicationHome())) {
        PLIMO_LOG_INFO("Main", "removed %s, left half written by an earlier run", stale.c_str());
    }
}

void openLaunchTargets(plat::Application& application, AppDelegate& delegate, const std::vector<std::string>& uris) {
    for (const auto& uri : uris) {
        const auto target = launchTarget(uri);
        if (target.kind == LaunchTarget::Kind::File) application.openFile(target.value);
        // Before launch it is kept until the main page has appeared.
        if (target.kind == LaunchTarget::Kind::URL) delegate.handleURLEvent(target.value);
    }
}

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
    // So does the About window, which the main menu holds for the whole run.
    for (const auto& window : plat::Application::shared().windows()) {
        if (dynamic_cast<const ZQAboutWindow*>(window.get())) window->close();
    }
    // A background job still running would otherwise meet the static objects
    // it uses while they are destroyed; one that does not end in time is
    // left behind rather than holding up the exit.
    plat::WorkerPool::shared().stopAndWait(kBackgroundJobGrace);
    // The start-up sound is not left behind: once started it schedules its
    // own release on the timer thread, which goes among the static objects.
    // It waits for nothing that could hang, and no new run starts now.
    OpeningSoundProcedure::stop();
}

int applicationMain(int argc, char** argv, const DesktopStart& startDesktop) {
    // First of all, so that a signal however early ends the program in
    // order, and before any thread starts, so that none but the watcher
    // takes the signals. One that comes before the main loop runs is acted
    // on once it does.
    // A later start waiting for a slow first one ends on them too.
    std::stop_source handOverStop;
    std::atomic<int> stoppedBy{0};
    const plat::TerminationSignals signals([&](int signal) {
        stoppedBy = signal;
        handOverStop.request_stop();
        plat::RunLoop::main().perform([] { plat::Application::shared().terminate(); });
    });

    const auto& bundle = AppBundleInfo::main();
    if (printedVersion(argc, argv, bundle)) return 0;
    std::string why;
    std::error_code noFolder;
    auto uris = launchURIs({argv + 1, argv + argc}, std::filesystem::current_path(noFolder), why);
    if (!uris) {
        std::fprintf(stderr, "plimo: %s\nusage: plimo [--version | --help | FILE_OR_URL...]\n", why.c_str());
        return 2;
    }
    // Looking into the files must not write the media library's complaints
    // to the terminal; until the log is open they go nowhere.
    PlimoPlayer::setEngineLogSink([](std::string_view) {});
    PlimoPlayer::routeMediaLibraryLog();
    const bool someUnplayable = dropUnplayableFiles(*uris);
    const std::string busName(bundle.identifier);
    const auto claim = plat::SingleInstance::claim(
        busName, [](const std::vector<std::string>& handed) { openHandedOver(handed, plat::Application::shared()); });
    if (const auto status =
            exitStatusUnlessPrimary(claim, busName, *uris, someUnplayable, handOverStop.get_token(), stoppedBy)) {
        return *status;
    }
    const auto desktop = startDesktop();

    openLog(bundle);
    removeHalfWrittenFiles();

    auto& application = plat::Application::shared();
    const auto delegate = wireApplication();
    application.setDelegate(delegate);
    openLaunchTargets(application, *delegate, *uris);
    const int status = application.run();
    endApplication();
    return status;
}
