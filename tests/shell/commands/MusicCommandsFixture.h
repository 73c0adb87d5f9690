#pragma once

#include "../mainform/MainFormFixture.h"
#include "MainFormPage.h"

#include "platform/runloop/RunLoop.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/PageCommands.h"

#include "support/Process.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace test {

/// The file's MD5 as the md5sum program gives it.
inline std::string md5sum(const std::filesystem::path& path) {
    const auto result = runProcess({"md5sum", path.string()});
    EXPECT_EQ(result.exitCode, 0);
    return result.output.substr(0, 32);
}

/// The download management and the library and cloud services as the music
/// commands call them, from any thread.
class RecordingMusicServices final : public SongDownloads, public MusicCloudServices {
public:
    struct CloudRequest {
        plat::Dictionary params;
        plat::Dictionary data;
        std::int64_t version = 0;
        double timeoutInterval = 0;
        bool isDOduza = false;
        CloudCallback callback;
    };

    void startDownloadTask(const SongDownloadRequest& request) override {
        add("start " + request.hash);
        std::lock_guard lock(mutex_);
        started.push_back(request);
    }
    void pauseDownloadTaskWithHash(const std::string& hash, bool newTask) override {
        add("pause " + hash + (newTask ? " new" : ""));
    }
    void deleteDownloadTaskWithHash(const std::string& hash, bool newTask) override {
        add("delete " + hash + (newTask ? " new" : ""));
    }
    void getAllItems(const ItemsHandler& handler) override { handler(items, std::nullopt); }
    void sendRequestCloudData(const plat::Dictionary& params, const plat::Dictionary& data, std::int64_t version,
                              double timeoutInterval, bool isDOduza, CloudCallback callback) override {
        cloudRequests.push_back({params, data, version, timeoutInterval, isDOduza, std::move(callback)});
    }
    void resumeUploadMusicFilePath(const plat::Value& path, const std::string& userID,
                                   const std::string& token) override {
        add("resume " + path.toString() + " " + userID + " " + token);
    }
    void suspendUploadMusicFile(const std::string& path) override { add("suspend " + path); }

    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }
    std::size_t callCount() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

    /// What the library answers; set before the command.
    std::optional<plat::Array> items;
    std::vector<SongDownloadRequest> started;  // under mutex_
    std::vector<CloudRequest> cloudRequests;   // main thread

private:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

/// A page that posts command-13 messages, and the music handler filed as the
/// application delegate files it, over recording services. `Base` shows the
/// page: the real main form (`MainFormTest`), whose page functions the
/// handler calls, or a page controller on the real clock (`MainFormPageTest`).
template <class Base>
class MusicCommands : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        auto handlerServices = shellCmdHandlerServices();
        handlerServices.music = {services, services};
        cmdChainService(handlerServices)->addCmdHandler("MusicCmdHandler");
        if constexpr (std::is_base_of_v<MainFormTest, Base>) {
            this->shownForm();
        } else {
            this->openMainForm();
        }
    }
    void TearDown() override {
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        Base::TearDown();
    }

    std::shared_ptr<const plat::PageDouble::Reply> send(MusicCmd subCmd, const plat::Value& params) {
        const plat::Value message{
            {"cmd", commandNumber(PageCmd::Music)}, {"subCmd", commandNumber(subCmd)}, {"params", params}};
        return this->page().postMessage("Supercall", plat::json::serialize(message));
    }
    /// The reply the page got at once; a failure when there is none.
    plat::Value now(MusicCmd subCmd, const plat::Value& params) {
        const auto reply = send(subCmd, params);
        EXPECT_TRUE(reply->answered) << params << " was not answered at once";
        return reply->value;
    }
    /// The data of the page function's calls so far.
    std::vector<plat::Value> pageCalls(const std::string& name) const {
        std::vector<plat::Value> calls;
        for (const plat::Value& message : this->sentToPage()) {
            if (message["funName"] == plat::Value(name)) calls.push_back(message["data"]);
        }
        return calls;
    }
    /// Runs the main loop until the page function has been called `count` times.
    std::vector<plat::Value> waitForPageCalls(const std::string& name, std::size_t count = 1) const {
        EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return pageCalls(name).size() >= count; },
                                                   scaled(std::chrono::seconds(20))))
            << name << " was not called";
        return pageCalls(name);
    }
    static plat::Value reply(std::int64_t status, const char* msg) {
        return plat::Value{{"status", status}, {"msg", msg}};
    }

    const std::shared_ptr<RecordingMusicServices> services = std::make_shared<RecordingMusicServices>();
};

using MusicCommandsTest = MusicCommands<MainFormTest>;
using MusicPlayTest = MusicCommands<MainFormPageTest>;

}  // namespace test
