/*
 * Builds a set of shell services that do no real work and instead write each recorded call as one
 * text line into an EventLog. RecordingServices makes the fakes once, in its constructor, and
 * hands them out through services(); code under test calls them, and the test then reads the lines
 * back in call order. Windows and Options also look back into the RecordingServices that made
 * them, so what a test sets there later still shows through. That object must therefore outlive
 * every copy of its services.
 */
#include "ShellFakes.h"

#include "platform/value/Json.h"

namespace test {

namespace {

class Chain final : public PageCommandChain {
public:
    explicit Chain(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void addCmdHandler(std::string_view name) override { log_->add("addCmdHandler " + std::string(name)); }
    void addWebCmdHandler(std::string_view name) override { log_->add("addWebCmdHandler " + std::string(name)); }

private:
    std::shared_ptr<EventLog> log_;
};

class Page final : public PageCommands {
public:
    explicit Page(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void sendLaunchInfoWithData(const std::string& url) override { log_->add("sendLaunchInfo " + url); }
    void showWebNameView(std::string_view callName, const plat::Value& data) override {
        // The data is serialized into the line, so a test can check the call name and its payload
        // with one string comparison.
        log_->add("showWebNameView " + std::string(callName) + " " + plat::json::serialize(data));
    }
    void systemWakeupAndSleepNotify(bool wake) override { log_->add(wake ? "page wake" : "page sleep"); }

private:
    std::shared_ptr<EventLog> log_;
};

class Protocols final : public URLProtocols {
public:
    explicit Protocols(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void registerClass(std::string_view name) override { log_->add("registerProtocol " + std::string(name)); }
    void unregisterClass(std::string_view name) override { log_->add("unregisterProtocol " + std::string(name)); }

private:
    std::shared_ptr<EventLog> log_;
};

class Windows final : public AppWindows {
public:
    Windows(std::shared_ptr<EventLog> log, const RecordingServices& owner) : log_(std::move(log)), owner_(owner) {}
    std::shared_ptr<ManagedController> getViewController(std::string_view name) override {
        // A linear search over the owner's current list: with two controllers of one name the
        // first registered wins, and an unknown name gives null.
        for (const auto& c : owner_.controllers)
            if (c->name() == name) return c;
        return nullptr;
    }
    // Null until a controller named kMainFormName is registered, which lets a test act out the
    // time before the main form exists.
    std::shared_ptr<ManagedController> mainFormController() override { return getViewController(kMainFormName); }
    void restoreShow(bool leave) override { log_->add(std::string("resetoreShow ") + (leave ? "YES" : "NO")); }
    void restoreToStartShowWindow() override { log_->add("restoreToStartShowWindow"); }
    void activateAppFromViewController(const std::shared_ptr<ManagedController>& controller, bool makeKey,
                                       int source) override {
        // The cast gives null both for a null controller and for one that is not a FakeController,
        // so either is logged as "none". A FakeController named "MainForm" with makeKey true and
        // source 3 gives "activate MainForm key 3".
        const auto* fake = dynamic_cast<const FakeController*>(controller.get());
        log_->add("activate " + (fake ? fake->name() : "none") + (makeKey ? " key " : " nokey ") +
                  std::to_string(source));
    }

private:
    std::shared_ptr<EventLog> log_;
    // A plain reference, not a share: controllers registered after construction are found, but the
    // owner has to stay alive.
    const RecordingServices& owner_;
};

class Statistics final : public RunStatistics {
public:
    explicit Statistics(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void exit() override { log_->add("statistics exit"); }

private:
    std::shared_ptr<EventLog> log_;
};

class Options final : public NetworkOptions {
public:
    explicit Options(const RecordingServices& owner) : owner_(owner) {}
    std::optional<std::string> urlByKey(std::string_view key) const override {
        // Reads helpAddress at the time of the call, so a test may change it after taking the
        // services. Any other key answers nullopt, and nothing is logged.
        return key == "NetworkOptionHelpURL" ? owner_.helpAddress : std::nullopt;
    }

private:
    const RecordingServices& owner_;
};

class ServerConfig final : public ServerConfiguration {
public:
    explicit ServerConfig(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void loadConfigFromLocal() override { log_->add("loadConfigFromLocal"); }
    void updateConfigInBackground() override { log_->add("updateConfigInBackground"); }

private:
    std::shared_ptr<EventLog> log_;
};

class HotKeys final : public HotKeyActions {
public:
    explicit HotKeys(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void hotKeyHandler(HotKeyAction action) override {
        log_->add("hotKey " + std::to_string(hotKeyActionNumber(action)));
    }

private:
    std::shared_ptr<EventLog> log_;
};

class Files final : public OpenedFiles {
public:
    explicit Files(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void addURL(const std::filesystem::path& file, int type) override {
        log_->add("addURL " + file.string() + " " + std::to_string(type));
    }
    // Goes through addURL, so a batch leaves one line per file in list order, the same lines as
    // single calls would. An empty batch leaves none.
    void addURLs(const std::vector<std::filesystem::path>& files, int type) override {
        for (const auto& file : files) addURL(file, type);
    }

private:
    std::shared_ptr<EventLog> log_;
};

class Bookmarks final : public BookmarkStore {
public:
    explicit Bookmarks(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    void saveBookmarksIfNeed() override { log_->add("saveBookmarks"); }

private:
    std::shared_ptr<EventLog> log_;
};

// Serves for both hot key sets; the name put before each line tells them apart, as in "HotKey
// registerHotKey" and "GlobalHotKey registerHotKey".
class RecordedHotKeys final : public HotKeySet {
public:
    RecordedHotKeys(std::shared_ptr<EventLog> log, std::string name) : log_(std::move(log)), name_(std::move(name)) {}
    void registerHotKey() override { log_->add(name_ + " registerHotKey"); }
    void unRegisterHotKey() override { log_->add(name_ + " unRegisterHotKey"); }
    // This query and changeHotKey answer false whatever they are given and leave no line, so a
    // test cannot tell from the log that they were asked.
    bool hasRegisterHotKey(const plat::Array&) const override { return false; }
    bool changeHotKey(const plat::Array&, const std::string&) override { return false; }

private:
    std::shared_ptr<EventLog> log_;
    std::string name_;
};

class Reactions final : public ReactionNeighbours {
public:
    explicit Reactions(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    std::shared_ptr<PlayingBanners> makeNotifyCenter() override {
        log_->add("makeNotifyCenter");
        return std::make_shared<PlayingBanners>();
    }
    // Each call makes a new set that shares the log. Making one is not logged, unlike
    // makeNotifyCenter; only what the set is asked later appears.
    std::shared_ptr<HotKeySet> makeHotKey() override { return std::make_shared<RecordedHotKeys>(log_, "HotKey"); }
    std::shared_ptr<HotKeySet> makeGlobalHotKey() override {
        return std::make_shared<RecordedHotKeys>(log_, "GlobalHotKey");
    }
    // Callers get no desktop lyric window, and the request leaves no trace in the log.
    std::shared_ptr<DesktopLyricWindow> desktopViewController() override { return nullptr; }
    void maxSizeCache(std::uint64_t size) override { log_->add("maxSizeCache " + std::to_string(size)); }

private:
    std::shared_ptr<EventLog> log_;
};

}  // namespace

// The values go in by position. The log, the neighbours and the procedures are ready here because
// they are declared before services_, and members are initialized in declaration order; moving
// services_ above them would hand out pointers not yet made. Windows and Options receive *this
// while it is still being built, which works because their constructors only store the reference.
RecordingServices::RecordingServices()
    : services_{std::make_shared<Chain>(log),
                std::make_shared<Page>(log),
                std::make_shared<Protocols>(log),
                std::make_shared<Windows>(log, *this),
                std::make_shared<Statistics>(log),
                std::make_shared<Options>(*this),
                std::make_shared<ServerConfig>(log),
                std::make_shared<HotKeys>(log),
                std::make_shared<Files>(log),
                std::make_shared<Bookmarks>(log),
                std::make_shared<Reactions>(log),
                startupNeighbours,
                startupProcedures} {}

ShellServices RecordingServices::services() const { return services_; }

// Takes effect at once for services already handed out, since Windows searches this same list.
// Names are not checked for duplicates.
void RecordingServices::registerController(const std::shared_ptr<FakeController>& controller) {
    controllers.push_back(controller);
}

}  // namespace test
