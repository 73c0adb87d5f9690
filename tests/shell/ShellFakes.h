#pragma once

#include "foundation/LogHelper.h"
#include "platform/system/Workspace.h"
#include "shell/services/ShellServices.h"

#include "support/RecordedCalls.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

/// One ordered record of everything the fakes below were asked, as
/// "<what> <detail>" lines. Thread-safe: background phases call in too.
class EventLog {
public:
    void add(std::string event) {
        // Into the program's log as well, when asked, so that the events
        // stand in one record with the start-up marks.
        if (intoAppLog) PLIMO_LOG_INFO("Effect", "%s", event.c_str());
        events_.add(std::move(event));
    }
    std::vector<std::string> events() const { return events_.snapshot(); }
    std::size_t count(const std::string& event) const {
        const auto all = events_.snapshot();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), event));
    }
    void clear() { events_.clear(); }

    std::atomic<bool> intoAppLog{false};

private:
    RecordedCalls<std::string> events_;
};

/// A window whose state the test sets; showing it makes it visible.
class FakeController final : public ManagedController {
public:
    FakeController(std::shared_ptr<EventLog> log, std::string name, bool visible, bool miniaturized = false)
        : visible(visible), miniaturized(miniaturized), log_(std::move(log)), name_(std::move(name)) {}
    bool isWindowVisible() const override { return visible; }
    bool isWindowMiniaturized() const override { return miniaturized; }
    void showWithHandler(std::function<void()> handler) override {
        log_->add("show " + name_ + (handler ? " handler" : ""));
        visible = true;
        miniaturized = false;
    }
    const std::string& name() const { return name_; }

    bool visible;
    bool miniaturized;

private:
    std::shared_ptr<EventLog> log_;
    std::string name_;
};

/// The start's neighbours, recording what they are asked as "startup <what>".
class RecordingStartupNeighbours final : public StartupNeighbours {
public:
    explicit RecordingStartupNeighbours(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void listenToMediakey() override { log_->add("startup listenToMediakey"); }
    void makeOutputObservers() override { log_->add("startup makeOutputObservers"); }
    std::shared_ptr<StatusBarWrapper> makeStatusBarWrapper() override {
        log_->add("startup makeStatusBarWrapper");
        return nullptr;
    }
    void makeDownloader() override { log_->add("startup makeDownloader"); }
    bool shouldCheckUpdate() override {
        log_->add("startup shouldCheckUpdate");
        return allowUpdateCheck;
    }
    void checkUpdateAutomatically() override { log_->add("startup checkUpdate"); }

    bool allowUpdateCheck = true;

private:
    std::shared_ptr<EventLog> log_;
};

/// The procedures' entry points, recording "procedure <name>"; `onMainForm`
/// runs inside the main-form procedure, as the main form's loading would.
class RecordingStartupProcedures final : public StartupProcedures {
public:
    explicit RecordingStartupProcedures(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void managers() override { log_->add("procedure managers"); }
    void mainForm() override {
        log_->add("procedure mainForm");
        if (onMainForm) onMainForm();
    }
    void lyricView() override { log_->add("procedure lyricView"); }
    void openingSound() override { log_->add("procedure openingSound"); }
    void listenNetwork() override { log_->add("procedure listenNetwork"); }
    void checkCache() override { log_->add("procedure checkCache"); }
    void offlineUpdate() override { log_->add("procedure offlineUpdate"); }

    std::function<void()> onMainForm;

private:
    std::shared_ptr<EventLog> log_;
};

/// Every shell service, recording into one event log. Windows registered
/// in `controllers` answer the registry; the main form is "MainForm".
struct RecordingServices {
    RecordingServices();
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;
    ShellServices services() const;
    void registerController(const std::shared_ptr<FakeController>& controller);

    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::vector<std::shared_ptr<FakeController>> controllers;
    std::optional<std::string> helpAddress;
    std::shared_ptr<RecordingStartupNeighbours> startupNeighbours = std::make_shared<RecordingStartupNeighbours>(log);
    std::shared_ptr<RecordingStartupProcedures> startupProcedures = std::make_shared<RecordingStartupProcedures>(log);

private:
    ShellServices services_;
};

/// A workspace that records what it is asked to open or launch.
class RecordingWorkspace final : public plat::Workspace {
public:
    explicit RecordingWorkspace(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    std::optional<plat::Error> openURL(const std::string& url) override {
        log_->add("openURL " + url);
        return std::nullopt;
    }
    bool openFile(const std::filesystem::path& path) override {
        log_->add("openFile " + path.string());
        return launches;
    }
    bool revealFile(const std::filesystem::path& path) override {
        log_->add("revealFile " + path.string());
        return launches;
    }
    std::optional<plat::Error> launchNewInstance() override {
        if (onLaunch) onLaunch();
        log_->add("launchNewInstance");
        return std::nullopt;
    }
    plat::NotificationCenter& notificationCenter() override { return center_; }

    std::function<void()> onLaunch;
    /// What `openFile` and `revealFile` answer.
    bool launches = true;

private:
    std::shared_ptr<EventLog> log_;
    plat::NotificationCenter center_;
};

}  // namespace test
