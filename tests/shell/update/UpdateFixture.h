/*
 * Lets the update windows run against a local HTTPS server, a workspace that records what it is
 * told to open and a clock moved by hand. SetUp points process-wide objects at these, and TearDown
 * releases the windows and clears the address, the network override and the workspace again.
 * runUntil waits in real time while the main loop runs; advance moves the manual clock and then
 * turns the loop. Tests read the outcome from the registered windows, the server's requests and
 * the event log.
 */
#pragma once

#include "platform/view/WindowFixture.h"

#include "foundation/config/ZQConfigEntity.h"
#include "platform/app/UserDefaults.h"
#include "platform/files/AtomicFile.h"
#include "platform/net/Reachability.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/Workspace.h"
#include "platform/value/Json.h"
#include "shell/update/UpdateViewController.h"
#include "shell/update/UpdatingViewController.h"
#include "windows/WindowManager.h"

#include "../ShellFakes.h"
#include "support/HttpsFolderServer.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <chrono>
#include <string>
#include <vector>

namespace update_test {

using namespace std::chrono_literals;

/// The update service: its reply as JSON, the installers as files.
class UpdateServer : public test::HttpsFolderServer {
public:
    void reply(const plat::Value& value, int status = 200) const {
        // The qualified name is needed: this method hides the base's, so a bare call would find
        // this one again.
        HttpsFolderServer::reply(plat::json::serialize(value), status);
    }
};

/// The shared registry with content windows, the update service's address
/// pointing at the test server, a recording workspace, the network
/// reachable, no remembered day, and the manual clock.
class UpdateTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        UpdateViewController::registerClasses();
        WindowManager::shared().setFrameTypeStoryBoard({"", "Content"});
        plat::Workspace::setCurrent(workspace);
        plat::Reachability::shared().setOverride(plat::Reachability::kReachableViaLocalNetwork);
        // A day left by an earlier test could make shouldCheckUpdate answer false.
        plat::UserDefaults::standard().removeObjectForKey(UpdateViewController::kRememberKey);
        useCheckAddress(server.url("/check"));
        std::filesystem::remove_all(UpdatingViewController::updatesFolder());
    }
    void TearDown() override {
        // The windows go first, while the address, network state and workspace they were made with
        // are still set.
        WindowManager::shared().releaseAll();
        ZQConfigEntity::shared().setDownloadConfig({});
        plat::Reachability::shared().setOverride(std::nullopt);
        plat::Workspace::setCurrent(nullptr);
        WindowTest::TearDown();
    }

    static void useCheckAddress(const std::string& url) {
        // Sets the whole map anew with one entry, so a later call replaces the address for the
        // next check.
        ZQConfigEntity::shared().setDownloadConfig({{"NetworkOptionUpdateApp", url}});
    }
    /// Runs the main loop until `predicate` holds.
    static bool runUntil(const std::function<bool()>& predicate) {
        return plat::RunLoop::main().runUntil(predicate, test::scaled(20s));
    }
    // Zero is allowed and just turns the loop. The second turn serves work that the first one
    // queued.
    void advance(double seconds) {
        clock.advance(seconds);
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }
    static std::shared_ptr<UpdateViewController> registeredPrompt() {
        return std::dynamic_pointer_cast<UpdateViewController>(
            WindowManager::shared().getViewController(UpdateViewController::name()));
    }
    static std::shared_ptr<UpdatingViewController> registeredDownload() {
        return std::dynamic_pointer_cast<UpdatingViewController>(
            WindowManager::shared().getViewController(UpdatingViewController::name()));
    }
    // The prefix has nine characters, so "openFile /a/setup.deb" gives "/a/setup.deb". Order and
    // repeats are kept, which lets a test prove that a file was opened once.
    std::vector<std::string> opened() const {
        std::vector<std::string> files;
        for (const auto& event : log->events()) {
            if (event.starts_with("openFile ")) files.push_back(event.substr(9));
        }
        return files;
    }
    static bool updatesFolderEmpty() {
        const auto folder = UpdatingViewController::updatesFolder();
        // This overload throws when the folder itself is missing.
        return std::filesystem::is_empty(folder);
    }

    // Members are built in this order and destroyed in reverse: the clock is in place before the
    // server, and the log must exist before the workspace that takes it.
    test::ManualClockScope clock;
    const test::ScopedEnv caFile{"PLIMO_CA_FILE", (test::loopbackCertificateFolder() / "cert.pem").string()};
    UpdateServer server;
    std::shared_ptr<test::EventLog> log = std::make_shared<test::EventLog>();
    std::shared_ptr<test::RecordingWorkspace> workspace = std::make_shared<test::RecordingWorkspace>(log);
};

}  // namespace update_test
