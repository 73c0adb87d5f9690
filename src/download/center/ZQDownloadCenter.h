#pragma once

#include "download/center/DECallbackOCAdapter.h"
#include "download/center/ZQDownloadProtocol.h"
#include "download/key/ZQDownLoadKey.h"
#include "engine/download/core/DownStateInfo.h"
#include "engine/download/core/DownStatusInfo.h"
#include "engine/download/engine/DownEngine.h"
#include "engine/mvproxy/MVProxy.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/manager/CFtpManager.h"
#include "platform/net/Reachability.h"
#include "platform/net/SystemProxySettings.h"
#include "platform/notify/Subscription.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

/// The packed form of the download servers the network starts with: "FE"
/// and the upper-case hex digits of the zlib-packed list text.
std::string builtInServerList();

/// What the centre is built on; the defaults are the application's.
struct ZQDownloadCenterOptions {
    /// The UDP port the network tries first, searching upwards from it.
    std::int32_t preferredPort = 7800;
    std::string serverList = builtInServerList();
    std::function<std::unique_ptr<plimo_p2p::CFtpManager>()> makeManager = [] {
        return std::make_unique<plimo_p2p::CFtpManager>();
    };
    std::function<std::unique_ptr<engine::DownEngine>(engine::DownEngineCallback&)> makeEngine =
        [](engine::DownEngineCallback& callback) { return std::make_unique<engine::DownEngine>(callback); };
    /// None until the video-proxy subsystem supplies its proxy.
    std::function<std::unique_ptr<MVProxy>(communicate::Network&)> makeVideoProxy;
    std::function<plat::SystemProxySettings()> proxySettings = &plat::SystemProxySettings::current;
    /// Not owned; it must outlive the centre.
    plat::Reachability* reachability = &plat::Reachability::shared();
};

/// Owns the download engine and the networking beneath it (the network
/// object, the peer-to-peer manager, the video proxy once asked for), turns
/// the engine's reports into calls on the registered receivers, hands the
/// network object the server list and the system HTTP proxy, and passes
/// network reachability on to the engine.
///
/// Thread contract: any thread. Engine reports arrive on the engine's
/// workers and are passed on synchronously there; the receiver table and
/// the proxy state hold their own locks. Everything the centre starts is
/// stopped and joined by its destructor.
class ZQDownloadCenter {
public:
    /// The application's one centre, made on the first call.
    static ZQDownloadCenter& shareInstance();

    explicit ZQDownloadCenter(ZQDownloadCenterOptions options = {});
    ~ZQDownloadCenter();
    ZQDownloadCenter(const ZQDownloadCenter&) = delete;
    ZQDownloadCenter& operator=(const ZQDownloadCenter&) = delete;

    /// Files `receiver` under `callerId`, replacing an earlier one. Held
    /// weakly: a released receiver hears nothing.
    void addCallback(std::weak_ptr<ZQDownloadProtocol> receiver, std::int64_t callerId);
    void removeCallbackFrom(std::int64_t callerId);

    void onDownStatus(const std::string& key, const engine::DownStatusInfo& info);
    void onDownStateChanged(const std::string& key, const engine::DownStateInfo& state);

    void setServerList(const std::string& text);
    void SetLocalServers(const std::optional<std::string>& text);
    /// The host-list notification's object, a list text.
    void pRefreshServerList(const plat::Value& object);

    engine::DownEngine& getEngine() { return *engine_; }
    /// The video proxy, made on the first call; none without a maker.
    MVProxy* getMvProxy();
    /// Hands the network object the system HTTP proxy when that changed.
    void pTrySetHttpProxy();
    /// The system settings' HTTP proxy when it is enabled.
    std::optional<std::pair<std::string, std::uint16_t>> pGetDefaultHttpProxy() const;
    /// Virtual so that tests can see every record handed over.
    virtual void pSetHttpProxy(const std::string& host, std::uint16_t port);

    void reinit();
    void pReinit(const plat::Value&) { reinit(); }

    std::int32_t netModeNow() const;
    void setNetModeNow(std::int32_t mode);
    std::map<std::string, std::shared_ptr<ZQDownLoadKey>>& downloadingList() { return downloadingList_; }
    std::mutex& downloadingListLock() { return downloadingListLock_; }
    std::shared_ptr<ZQDownLoadKey> playingDownkey() const;
    void resetCurrentPlaying();

    communicate::Network& network() { return *network_; }

private:
    void init();
    void pInitNetwork();
    void configP2P();
    void initMachineEnv();
    void onReachability(int status);

    ZQDownloadCenterOptions options_;
    std::unique_ptr<communicate::Network> network_;
    std::unique_ptr<plimo_p2p::CFtpManager> manager_;
    const std::shared_ptr<CenterLink> link_ = std::make_shared<CenterLink>(*this);
    std::unique_ptr<DECallbackOCAdapter> adapter_;
    std::unique_ptr<engine::DownEngine> engine_;

    mutable std::mutex proxyMutex_;
    std::int32_t netModeNow_ = 0;                    // guarded by proxyMutex_
    std::optional<std::string> httpProxyHost_;       // guarded by proxyMutex_; none at start
    std::uint16_t httpProxyPort_ = 0;                // guarded by proxyMutex_

    // Reports read it on engine workers while the owner may register.
    mutable std::mutex receiversMutex_;
    std::map<std::int64_t, std::weak_ptr<ZQDownloadProtocol>> receivers_;

    std::mutex downloadingListLock_;
    std::map<std::string, std::shared_ptr<ZQDownLoadKey>> downloadingList_;
    mutable std::mutex playingMutex_;
    std::shared_ptr<ZQDownLoadKey> playingDownkey_;

    std::once_flag videoProxyOnce_;
    std::unique_ptr<MVProxy> videoProxy_;
    plat::Subscription reachability_;
};
