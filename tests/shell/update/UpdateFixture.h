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
#include "shell/windows/WindowManager.h"

#include "../ShellFakes.h"
#include "support/ChildProcess.h"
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

/// One self-signed certificate for 127.0.0.1, trusted through PLIMO_CA_FILE.
inline const test::TempDir& certificateFolder() {
    static const test::TempDir folder;
    static const bool made = [] {
        return test::runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                 (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()})
                   .exitCode == 0;
    }();
    EXPECT_TRUE(made);
    return folder;
}

/// update_server.py: the update reply and the installers, over https.
class UpdateServer {
public:
    UpdateServer()
        : process_({"/usr/bin/python3", std::string(PLIMO_SOURCE_DIR) + "/tests/shell/update/update_server.py",
                    folder_.path().string(), (certificateFolder() / "cert.pem").string(),
                    (certificateFolder() / "key.pem").string()}) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    void put(const std::string& name, const std::string& bytes) const {
        ASSERT_TRUE(plat::writeFileAtomically(folder_ / name, bytes, 0644));
    }
    void reply(const plat::Value& value, int status = 200) const {
        put("reply", plat::json::serialize(value));
        put("status", std::to_string(status));
    }
    void go() const { put("go", ""); }
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        const std::string text = plat::readWholeFile(folder_ / "requests.log").value_or("");
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

private:
    test::TempDir folder_;
    test::ChildProcess process_;
    int port_ = 0;
};

/// The shared registry with content windows, the update service's address
/// pointing at the test server, a recording workspace, the network
/// reachable, no remembered day, and the manual clock.
class UpdateTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        UpdateViewController::registerClasses();
        WindowManager::shareManager().setFrameTypeStoryBoard({"", "Content"});
        plat::Workspace::setCurrent(workspace);
        plat::Reachability::shared().setOverride(plat::Reachability::kReachableViaLocalNetwork);
        plat::UserDefaults::standard().removeObjectForKey(UpdateViewController::kRememberKey);
        useCheckAddress(server.url("/check"));
        std::filesystem::remove_all(UpdatingViewController::updatesFolder());
    }
    void TearDown() override {
        WindowManager::shareManager().releaseAll();
        ZQConfigEntity::instance().setDownloadConfig({});
        plat::Reachability::shared().setOverride(std::nullopt);
        plat::Workspace::setCurrent(nullptr);
        WindowTest::TearDown();
    }

    static void useCheckAddress(const std::string& url) {
        ZQConfigEntity::instance().setDownloadConfig({{"NetworkOptionUpdateApp", url}});
    }
    /// Runs the main loop until `predicate` holds.
    static bool runUntil(const std::function<bool()>& predicate) {
        return plat::RunLoop::main().runUntil(predicate, test::scaled(20s));
    }
    void advance(double seconds) {
        clock.advance(seconds);
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }
    static std::shared_ptr<UpdateViewController> registeredPrompt() {
        return std::dynamic_pointer_cast<UpdateViewController>(
            WindowManager::shareManager().getViewController(UpdateViewController::name()));
    }
    static std::shared_ptr<UpdatingViewController> registeredDownload() {
        return std::dynamic_pointer_cast<UpdatingViewController>(
            WindowManager::shareManager().getViewController(UpdatingViewController::name()));
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> files;
        for (const auto& event : log->events()) {
            if (event.starts_with("openFile ")) files.push_back(event.substr(9));
        }
        return files;
    }
    static bool updatesFolderEmpty() {
        const auto folder = UpdatingViewController::updatesFolder();
        return std::filesystem::is_empty(folder);
    }

    test::ManualClockScope clock;
    const test::ScopedEnv caFile{"PLIMO_CA_FILE", (certificateFolder() / "cert.pem").string()};
    UpdateServer server;
    std::shared_ptr<test::EventLog> log = std::make_shared<test::EventLog>();
    std::shared_ptr<test::RecordingWorkspace> workspace = std::make_shared<test::RecordingWorkspace>(log);
};

}  // namespace update_test
