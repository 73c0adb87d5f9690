// The download centre over a real network object on 127.0.0.1 and the real
// engine, with the scripted peer-to-peer manager, a recording receiver,
// injected proxy settings and reachability, and the loopback HTTP server.
#include "CentreFixture.h"

#include "download/center/App.h"
#include "download/center/OnlineCallback.h"
#include "download/center/ZQDownloadCenter.h"

#include "engine/net/common/Hex.h"
#include "engine/net/common/Zlib.h"
#include "foundation/config/ZQConfigEntity.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/identity/ApplicationInfo.h"
#include "support/DownTaskStatePrint.h"
#include "support/Files.h"
#include "support/LoopbackHttpServer.h"
#include "support/Process.h"
#include "support/RecordedCalls.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedFtpManager.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using test::RecordingReceiver;

/// The real engine, with every network state it is given recorded.
class StateRecordingEngine final : public engine::DownEngine {
public:
    using DownEngine::DownEngine;
    void SetNetworkState(std::int32_t state, const std::string& name) override {
        states_.add(std::to_string(state) + "/" + name);
        DownEngine::SetNetworkState(state, name);
    }
    std::vector<std::string> states() const { return states_.snapshot(); }

private:
    test::RecordedCalls<std::string> states_;
};

/// The centre with every proxy record it hands the network recorded.
class ProxyRecordingCenter final : public ZQDownloadCenter {
public:
    using ZQDownloadCenter::ZQDownloadCenter;
    void pSetHttpProxy(const std::string& host, std::uint16_t port) override {
        records.push_back((host.empty() ? "0 " : "2 ") + host + ":" + std::to_string(port));
        ZQDownloadCenter::pSetHttpProxy(host, port);
    }
    std::vector<std::string> records;
};

class CountingVideoProxy final : public MVProxy {
public:
    void SetUserAgent(const std::string& prefix) override { userAgent = prefix; }
    bool GetProxyUrl(const std::string&, const std::string&, StreamFactory, std::string&) override { return false; }
    std::string userAgent;
};

class ScopedMinAcceptSpeed {
public:
    explicit ScopedMinAcceptSpeed(std::optional<std::string> value) {
        plat::Dictionary config;
        if (value) config = plat::Dictionary{{"NetworkOptionMIN_ACCEPT_MIN_SPEED", *value}};
        ZQConfigEntity::shared().setDownloadConfig(std::move(config));
    }
    ~ScopedMinAcceptSpeed() { ZQConfigEntity::shared().setDownloadConfig({}); }
};

class DownloadCenterTest : public testing::Test {
protected:
    /// Options on the test's own manager, engine, proxy settings and
    /// reachability; the manager and engine stay readable here.
    ZQDownloadCenterOptions Options() {
        ZQDownloadCenterOptions options = test::loopbackCentreOptions(reachability_, &manager_);
        options.makeEngine = [this](engine::DownEngineCallback& callback) {
            auto made = std::make_unique<StateRecordingEngine>(callback);
            engine_ = made.get();
            return made;
        };
        options.proxySettings = [this] {
            const std::lock_guard lock(proxyMutex_);
            return proxy_;
        };
        return options;
    }
    void SetSystemProxy(bool enabled, std::string host, std::uint16_t port) {
        const std::lock_guard lock(proxyMutex_);
        proxy_ = {enabled, std::move(host), port};
    }

    plat::Reachability reachability_;
    test::ScriptedFtpManager* manager_ = nullptr;
    StateRecordingEngine* engine_ = nullptr;
    std::mutex proxyMutex_;
    plat::SystemProxySettings proxy_;
};

TEST_F(DownloadCenterTest, StartUpRunsTheManagerStepsInOrderAndFillsTheApplicationRecord) {
    const ScopedMinAcceptSpeed absent(std::nullopt);
    ZQDownloadCenter centre(Options());
    EXPECT_EQ(manager_->Calls(),
              (std::vector<std::string>{
                  "SetNetwork(network)", "GetParams()", "SetParams(8,5,3,0)", "SetFirstByteSetting(40960)",
                  "SetSecondByteSetting(40960)", "SetFirstLevelSetting(100)", "SetSecondLevelSetting(100)",
                  "SetSecondCountSetting(192)", "SetFirstCountSetting(192)", "Start()", "SetMode(1)"}));
    EXPECT_EQ(engine_->states(), (std::vector<std::string>{"1/"}));
    EXPECT_TRUE(test::waitUntil([&] { return centre.network().IsStarted(); }));
    EXPECT_GT(centre.network().GetLocalPort(), 0);
    EXPECT_TRUE(centre.network().IsOnline());
    EXPECT_EQ(centre.network().GetUserAgent().rfind("A", 0), 0u);

    const plimo::download::App& app = plimo::download::App::shared();
    EXPECT_EQ(app.GetAppId(), static_cast<std::uint16_t>(ApplicationInfo::appID()));
    EXPECT_EQ(app.GetAppVersion(), static_cast<std::uint16_t>(ApplicationInfo::appVersion()));
    EXPECT_EQ(app.GetAppChannelId(), static_cast<std::uint16_t>(ApplicationInfo::appChannelID()));
    EXPECT_EQ(app.GetMachineId(), ApplicationInfo::machineID());
    EXPECT_EQ(centre.network().GetAppId(), app.GetAppId());
}

TEST_F(DownloadCenterTest, MinimumAcceptSpeedSetsTheByteSettings) {
    struct Case {
        std::optional<std::string> value;
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {std::nullopt, "SetFirstByteSetting(40960)", "SetSecondByteSetting(40960)"},
        {"abc", "SetFirstByteSetting(0)", "SetSecondByteSetting(0)"},
        {"-3", "SetFirstByteSetting(-3072)", "SetSecondByteSetting(-1)"},
        {"12", "SetFirstByteSetting(12288)", "SetSecondByteSetting(12288)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("absent"));
        const ScopedMinAcceptSpeed speed(c.value);
        ZQDownloadCenter centre(Options());
        const auto calls = manager_->CallsFrom("SetFirstByteSetting");
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], c.first);
        EXPECT_EQ(calls[1], c.second);
    }
}

TEST(DownloadCenterServerList, BuiltInListInflatesToTwelveType18Servers) {
    const std::string packed = builtInServerList();
    ASSERT_TRUE(packed.starts_with("FE"));
    EXPECT_EQ(packed.find_first_of("abcdef"), std::string::npos) << "upper-case hex only";
    const std::string bytes = HexDecode(packed.substr(2));
    std::vector<std::uint8_t> plain(4096);
    auto length = static_cast<std::int32_t>(plain.size());
    ASSERT_TRUE(common::ZlibInflate(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<std::uint32_t>(bytes.size()), plain.data(), length));
    std::string expected = ";18:";
    for (int i = 0; i < 12; ++i)
        expected += (i ? "," : "") + std::string("s") + std::to_string(i + 1) + ".invalid:" + std::to_string(6610 + i);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + length), expected + ";");
}

TEST(DownloadCenterApp, AFreshRecordAnswersItsFixedValues) {
    const plimo::download::App app;
    EXPECT_EQ(app.GetAppId(), 0);
    EXPECT_EQ(app.GetAppVersion(), 0);
    EXPECT_EQ(app.GetAppChannelId(), 0);
    EXPECT_EQ(app.GetMachineId(), "");
    EXPECT_EQ(app.GetAppShortValue(), 0xFFFA);
    EXPECT_EQ(app.GetAppByteValue(), 0);
    EXPECT_EQ(app.GetAppCounterBase(), 0);
    EXPECT_EQ(app.GetAppPair(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(app.GetPeerId(), 0);
    EXPECT_TRUE(app.GetPublicAddr().IsAny());
    EXPECT_EQ(app.GetPublicPort(), 0);
    EXPECT_TRUE(app.GetAppList().empty());
    EXPECT_EQ(app.GetAppText(), "");
}

TEST_F(DownloadCenterTest, ReceiversAreHeldWeaklyByCallerId) {
    ZQDownloadCenter centre(Options());
    DECallbackOCAdapter adapter(std::make_shared<CenterLink>(centre));
    auto first = std::make_shared<RecordingReceiver>();
    auto second = std::make_shared<RecordingReceiver>();
    auto other = std::make_shared<RecordingReceiver>();
    centre.addCallback(first, 2);
    centre.addCallback(second, 2);  // replaces the first
    centre.addCallback(other, 5);

    engine::DownStatusInfo status;
    status.state = engine::DownTaskState::kDownloading;
    status.downMode = 1;
    status.fileSize = 1000;
    status.continuousSize = 300;
    status.downloadedSize = 400;
    status.averageSpeed = 50;
    status.currentSpeed = 70;
    status.smoothSpeed = 60;
    status.unhealthy = true;
    adapter.OnDownStatus("k1", status);
    engine::DownStateInfo state;
    state.state = engine::DownTaskState::kFailed;
    state.errorCode = 0xFFFFFFF0u;
    adapter.OnDownStateChanged("k1", state);

    EXPECT_TRUE(first->progress().empty());
    ASSERT_EQ(second->progress().size(), 1u);
    ASSERT_EQ(other->progress().size(), 1u);
    const auto& info = *second->progress()[0].info;
    EXPECT_EQ(second->progress()[0].key, "k1");
    EXPECT_EQ(info.fileSize, 1000);
    EXPECT_EQ(info.downloadSize, 400);
    EXPECT_EQ(info.downMode, 1u);
    EXPECT_EQ(info.speedAvg, 50);
    EXPECT_EQ(info.speedNow, 60);
    EXPECT_EQ(info.stateNow, engine::DownTaskState::kDownloading);
    EXPECT_TRUE(info.unHealth);
    EXPECT_EQ(second->progress()[0].info, other->progress()[0].info) << "one record for every receiver";
    ASSERT_EQ(second->states().size(), 1u);
    EXPECT_EQ(second->states()[0].second["state"].toUInt(), 4u) << "the dictionary carries the number";
    EXPECT_EQ(second->states()[0].second["error"].toUInt(), 0xFFFFFFF0u);

    other.reset();  // released: nothing reaches it, nothing breaks
    centre.removeCallbackFrom(2);
    adapter.OnDownStatus("k2", status);
    EXPECT_EQ(second->progress().size(), 1u);
}

TEST_F(DownloadCenterTest, TheAdapterDropsReportsOnceItsCentreIsWithdrawn) {
    ZQDownloadCenter centre(Options());
    auto receiver = std::make_shared<RecordingReceiver>();
    centre.addCallback(receiver, 2);
    // The centre's destructor closes its own link the same way first.
    const auto link = std::make_shared<CenterLink>(centre);
    DECallbackOCAdapter adapter(link);
    adapter.OnDownStatus("k", {});
    link->Close();
    adapter.OnDownStatus("k", {});
    adapter.OnDownStateChanged("k", {});
    EXPECT_EQ(receiver->progress().size(), 1u);
    EXPECT_TRUE(receiver->states().empty());
}

TEST_F(DownloadCenterTest, ARealDownloadReportsProgressAndItsEnd) {
    test::TempDir dir;
    std::string content(300 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    std::filesystem::create_directories(dir.path() / "root");
    test::writeFileBytes(dir.path() / "root" / "song.mp3",
                         {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    const test::LoopbackHttpServer server(dir.path() / "root");

    ZQDownloadCenter centre(Options());
    auto receiver = std::make_shared<RecordingReceiver>();
    centre.addCallback(receiver, 2);
    ASSERT_TRUE(test::waitUntil([&] { return centre.network().IsStarted(); }));
    engine::DownFileInfo info;
    info.key = "song-key";
    info.dataPath = (dir.path() / "song.cache").string();
    info.urls = {server.url("song.mp3")};
    info.extension = "mp3";
    info.kind = 1;
    ASSERT_TRUE(centre.getEngine().StartDownload(info, {}));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto& [key, state] : receiver->states())
                if (key == "song-key" && taskStateOf(state["state"]) == engine::DownTaskState::kFinished) return true;
            return false;
        },
        std::chrono::seconds(60)));
    bool sawSize = false;
    for (const auto& progress : receiver->progress())
        sawSize |= progress.key == "song-key" && progress.info->fileSize == static_cast<std::int64_t>(content.size());
    EXPECT_TRUE(sawSize);
}

TEST_F(DownloadCenterTest, TheProxyRuleHandsOverOnlyChanges) {
    struct Step {
        std::int32_t mode;
        bool enabled;
        std::string host;
        std::uint16_t port;
        std::vector<std::string> records;  // after the step, all so far
    };
    const Step steps[] = {
        {0, true, "proxy.test", 8080, {"0 :0"}},
        {0, true, "proxy.test", 8080, {"0 :0"}},
        {1, true, "proxy.test", 8080, {"0 :0", "2 proxy.test:8080"}},
        {1, true, "proxy.test", 8080, {"0 :0", "2 proxy.test:8080"}},
        {1, true, "proxy.test", 8081, {"0 :0", "2 proxy.test:8080", "2 proxy.test:8081"}},
        {1, false, "", 0, {"0 :0", "2 proxy.test:8080", "2 proxy.test:8081", "0 :0"}},
    };
    ProxyRecordingCenter centre(Options());
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        centre.setNetModeNow(step.mode);
        SetSystemProxy(step.enabled, step.host, step.port);
        centre.pTrySetHttpProxy();
        EXPECT_EQ(centre.records, step.records);
    }
    EXPECT_EQ(centre.network().GetProxyType(), 0);
    centre.setNetModeNow(1);
    SetSystemProxy(true, "proxy.test", 9000);
    centre.pTrySetHttpProxy();
    EXPECT_EQ(centre.network().GetProxyType(), 2);
}

TEST_F(DownloadCenterTest, ReachabilityBecomesTheEnginesNetworkState) {
    ZQDownloadCenter centre(Options());
    const int statuses[] = {plat::Reachability::kNotReachable, plat::Reachability::kReachableViaLocalNetwork,
                            plat::Reachability::kUnknown, plat::Reachability::kReachableViaWWAN};
    for (const int status : statuses) reachability_.setOverride(status);
    EXPECT_EQ(engine_->states(), (std::vector<std::string>{"1/", "0/", "1/", "0/", "1/"}));
}

TEST_F(DownloadCenterTest, EightFirstCallersGetOneVideoProxy) {
    std::atomic<int> made = 0;
    CountingVideoProxy* proxy = nullptr;
    ZQDownloadCenterOptions options = Options();
    options.makeVideoProxy = [&](communicate::Network&) {
        ++made;
        auto made = std::make_unique<CountingVideoProxy>();
        proxy = made.get();
        return made;
    };
    ProxyRecordingCenter centre(std::move(options));
    std::barrier start(8);
    std::vector<MVProxy*> seen(8);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[static_cast<std::size_t>(i)] = centre.getMvProxy();
            });
    }
    EXPECT_EQ(made, 1);
    for (MVProxy* each : seen) EXPECT_EQ(each, proxy);
    EXPECT_EQ(proxy->userAgent, "Mac-MVProxy");
    EXPECT_EQ(centre.records, (std::vector<std::string>{"0 :0"})) << "every call applies the proxy rule";
}

TEST_F(DownloadCenterTest, WithoutAVideoProxyMakerThereIsNone) {
    ZQDownloadCenterOptions options = Options();
    options.makeVideoProxy = nullptr;
    ProxyRecordingCenter centre(std::move(options));
    EXPECT_EQ(centre.getMvProxy(), nullptr);
    EXPECT_FALSE(centre.getMVURLWithFileHash("0123456789abcdef0123456789abcdef", "mp4"));
    EXPECT_EQ(centre.records, (std::vector<std::string>{"0 :0"}));
}

TEST_F(DownloadCenterTest, TheDefaultVideoProxyServesOnTheCentresListener) {
    ZQDownloadCenter centre(Options());
    ASSERT_TRUE(test::waitUntil([&] { return centre.network().IsStarted(); }));
    ASSERT_NE(centre.getMvProxy(), nullptr);
    const std::string url = centre.getMVURLWithFileHash("0123456789abcdef0123456789abcdef", "mp4").value_or("");
    EXPECT_TRUE(url.starts_with("http://" + centre.network().GetLocalServerAddr() + "/")) << url;
    EXPECT_TRUE(url.ends_with("/k/0123456789abcdef0123456789abcdef.mp4")) << url;
}

TEST_F(DownloadCenterTest, OnlyAnHttpTestVideoInTheEnvironmentGivesTheProxyItsTestPage) {
    struct Case {
        std::optional<std::string> variable;
        bool served;
    };
    for (const Case& c :
         {Case{std::nullopt, false}, Case{"http://127.0.0.1:1/v/a.mp4?t=1", true},
          Case{"https://127.0.0.1:1/a.mp4", false}, Case{"http://", false}, Case{"/tmp/a.mp4", false}}) {
        SCOPED_TRACE(c.variable.value_or("unset"));
        std::optional<test::ScopedEnv> variable;
        if (c.variable) variable.emplace("PLIMO_MV_TEST_VIDEO", *c.variable);
        ZQDownloadCenter centre(Options());
        ASSERT_TRUE(test::waitUntil([&] { return centre.network().IsStarted(); }));
        ASSERT_NE(centre.getMvProxy(), nullptr);
        const std::string base = "http://" + centre.network().GetLocalServerAddr();
        const test::ProcessResult page = test::runProcess({"curl", "-s", "-w", "\n%{http_code}", base + "/testmv"});
        if (!c.served) {
            EXPECT_TRUE(page.output.ends_with("\n404")) << page.output;
            continue;
        }
        EXPECT_TRUE(page.output.starts_with(base + "/")) << page.output;
        EXPECT_TRUE(page.output.ends_with("/mv/127.0.0.1...1/v/a.mp4\r\n\n200")) << page.output;
        EXPECT_TRUE(std::filesystem::is_directory(DirectoryManager::cacheDirectory() / "mvtest"));
    }
}

void countMessage(void* context, std::uint16_t, communicate::TMessage*) { ++*static_cast<std::atomic<int>*>(context); }

TEST(DownloadCenterOnline, ReceivedBytesReachTheRegisteredNetworksHandlers) {
    communicate::Network network(&plimo::download::App::shared());
    std::atomic<int> heard = 0;
    ASSERT_TRUE(network.AddHandler(0x0A0B, &countMessage, &heard));
    const std::uint8_t message[] = {0x0B, 0x0A, 1, 2, 3};
    plimo::download::OnlineCallback callback;
    callback.OnRecvData(message, sizeof message);  // no network yet: nothing
    EXPECT_EQ(heard, 0);
    callback.SetNetwork(&network);
    callback.OnRecvData(message, sizeof message);
    EXPECT_EQ(heard, 1);
}

TEST(SystemProxySettings, ReadsTheProxyVariable) {
    struct Case {
        std::string value;
        bool enabled;
        std::string host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"", false, "", 0},
        {"http://proxy.test:3128", true, "proxy.test", 3128},
        {"http://proxy.test:3128/", true, "proxy.test", 3128},
        {"proxy.test:8080", true, "proxy.test", 8080},
        {"http://user:secret@10.0.0.1:8000", true, "10.0.0.1", 8000},
        {"http://proxy.test", true, "proxy.test", 0},
        {"http://:8080", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto settings = plat::SystemProxySettings::fromProxyVariable(c.value);
        EXPECT_EQ(settings.httpEnabled, c.enabled);
        EXPECT_EQ(settings.httpHost, c.host);
        EXPECT_EQ(settings.httpPort, c.port);
    }
}

}  // namespace

namespace {

// Message type 44 is served by the servers of list type 18.
constexpr std::int32_t kType18Message = 44;

TEST_F(DownloadCenterTest, ServerListsReachTheNetworkObject) {
    const std::string levels = ";18:127.0.0.1:7001|127.0.0.1:7002";
    struct Case {
        const char* name;
        std::function<void(ZQDownloadCenter&)> hand;
        std::int32_t next;  // index after 0: 1 once a list with levels arrived
    };
    const Case cases[] = {
        {"setServerList", [&](ZQDownloadCenter& c) { c.setServerList(levels); }, 1},
        {"SetLocalServers", [&](ZQDownloadCenter& c) { c.SetLocalServers(levels); }, 1},
        {"pRefreshServerList", [&](ZQDownloadCenter& c) { c.pRefreshServerList(plat::Value(levels)); }, 1},
        {"none", [](ZQDownloadCenter& c) { c.SetLocalServers(std::nullopt); }, 0},
        {"an object that is no text", [](ZQDownloadCenter& c) { c.pRefreshServerList(plat::Value(42)); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZQDownloadCenter centre(Options());
        communicate::Network& network = centre.network();
        ASSERT_TRUE(test::waitUntil([&] { return network.IsStarted(); }));
        EXPECT_EQ(network.GetServerCount(kType18Message), 12) << "the built-in list";
        c.hand(centre);
        EXPECT_EQ(network.NextServerIndex(kType18Message, 0), c.next);
    }
}

}  // namespace
