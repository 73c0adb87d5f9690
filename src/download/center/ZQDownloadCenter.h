#pragma once

#include "download/center/DECallbackOCAdapter.h"
#include "download/center/ZQDownloadProtocol.h"
#include "download/key/ZQDownLoadKey.h"
#include "download/tracker/TrackerBLL.h"
#include "engine/download/core/DownStateInfo.h"
#include "engine/download/core/DownStatusInfo.h"
#include "engine/download/engine/DownEngine.h"
#include "engine/mvproxy/MVProxy.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/manager/CFtpManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/Reachability.h"
#include "platform/net/SystemProxySettings.h"
#include "platform/subscription/Subscription.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    /// Made on the centre's network on first use; an empty maker makes none.
    std::function<std::unique_ptr<MVProxy>(communicate::Network&)> makeVideoProxy = [](communicate::Network& network) {
        return std::make_unique<MVProxy>(network);
    };
    std::function<plat::SystemProxySettings()> proxySettings = &plat::SystemProxySettings::current;
    /// Not owned; it must outlive the centre.
    plat::Reachability* reachability = &plat::Reachability::shared();
    /// A new tracker client for each request.
    std::function<TrackerBLL()> makeTracker = [] { return TrackerBLL(); };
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
    static ZQDownloadCenter& shared();

    explicit ZQDownloadCenter(ZQDownloadCenterOptions options = {});
    // Virtual: its proxy setting is the one member that tests override.
    virtual ~ZQDownloadCenter();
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

    // Task operations. Keys may be null; the operations lock each key only
    // to read a snapshot or store a tracker answer.

    using StreamHandle = engine::StreamAutoPtr<engine::NetStreamObject>;
    /// Gets the stream a play request waits for; empty when none is made.
    using StreamHandler = std::function<void(StreamHandle)>;

    /// The engine's file description of a key.
    static engine::DownFileInfo pOCObject(const ZQDownLoadKey::Snapshot& key);
    /// The engine's options for a key; a start also sets `p2pPriority`.
    static engine::DownOption pBuildEngineOption(const ZQDownLoadKey::Snapshot& key, std::optional<bool> p2pPriority);

    /// Starts at once when the key has addresses and a size, else after the
    /// tracker answers (on the tracker's callback thread).
    void startDownload(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority,
                       StreamHandler streamIfNeedHandler = {});
    void addDownload(const std::shared_ptr<ZQDownLoadKey>& key);
    void stopDownload(const std::shared_ptr<ZQDownLoadKey>& key);
    void updateDownload(const std::shared_ptr<ZQDownLoadKey>& key);
    /// `errorCode` is not read. The information side file is removed later on
    /// the centre's own serial queue, in the order the deletes were asked.
    void deleteDownload(const std::shared_ptr<ZQDownLoadKey>& key, std::int64_t errorCode);
    void setTrackerResult(const std::shared_ptr<ZQDownLoadKey>& key, bool success);

    StreamHandle makeStream(const std::shared_ptr<ZQDownLoadKey>& key);
    StreamHandle makeLocalStream(const std::optional<std::string>& path);

    bool pIsExitDownloadKey(const std::shared_ptr<ZQDownLoadKey>& key);
    std::shared_ptr<ZQDownLoadKey> getDownloadingKeyWithHash(const std::string& hash);
    std::shared_ptr<ZQDownLoadKey> getDownkeyWithHash(const std::string& hash);
    std::shared_ptr<ZQDownLoadKey> pDownLoadKey(const std::string& engineKey);

    // Category MV: local proxy URLs of music videos.
    std::optional<std::string> getMVURLWithFileHash(const std::string& hash, const std::string& extName);
    std::optional<std::string> getMVURLWithLocalFile(const std::string& path, const std::string& extName);

private:
    using TrackerUrls = std::optional<std::vector<std::string>>;
    void _innerStartDownload(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority);
    /// Enters `key` with its file description `info`, built from one snapshot.
    void addDownload(const std::shared_ptr<ZQDownLoadKey>& key, const engine::DownFileInfo& info);
    void onVideoAnswer(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority, const StreamHandler& handler,
                       const TrackerUrls& urls, std::uint64_t fileSize, const std::optional<plat::Error>& error);
    void onCloudAnswer(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority, const StreamHandler& handler,
                       const TrackerUrls& urls, std::uint64_t fileSize, const std::optional<plat::Error>& error);
    void onSongAnswer(const std::shared_ptr<ZQDownLoadKey>& key, bool p2pPriority, const StreamHandler& handler,
                      const TrackerUrls& urls, std::uint64_t fileSize, const std::optional<plat::Error>& error);
    /// The receivers still alive, taken under the receiver lock; released
    /// ones leave the table.
    std::vector<std::shared_ptr<ZQDownloadProtocol>> liveReceivers();
    /// The song rule of the speed-up flag.
    bool songNeedsSpeedUp(const ZQDownLoadKey& key) const;
    using TrackerAnswerMethod = void (ZQDownloadCenter::*)(const std::shared_ptr<ZQDownLoadKey>&, bool,
                                                           const StreamHandler&, const TrackerUrls&, std::uint64_t,
                                                           const std::optional<plat::Error>&);
    /// A completion that hands the answer with the start's arguments to
    /// `method` unless the centre is gone.
    TrackerBLL::CompleteHandler trackerCompletion(TrackerAnswerMethod method, std::shared_ptr<ZQDownLoadKey> key,
                                                  bool p2pPriority, StreamHandler handler) const;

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
    std::int32_t netModeNow_ = 0;               // guarded by proxyMutex_
    std::optional<std::string> httpProxyHost_;  // guarded by proxyMutex_; none at start
    std::uint16_t httpProxyPort_ = 0;           // guarded by proxyMutex_

    // Reports read it on engine workers while the owner may register.
    mutable std::mutex receiversMutex_;
    std::map<std::int64_t, std::weak_ptr<ZQDownloadProtocol>> receivers_;

    // Taken before the engine lock (AddDownload and DeleteDownload run under
    // it); no receiver is ever called while it is held.
    std::mutex downloadingListLock_;
    std::map<std::string, std::shared_ptr<ZQDownLoadKey>> downloadingList_;
    mutable std::mutex playingMutex_;
    std::shared_ptr<ZQDownLoadKey> playingDownkey_;

    // Removes deleted downloads' side files one after another.
    const std::shared_ptr<plat::DispatchQueue> sideFileQueue_ = plat::DispatchQueue::serial("download.sidefiles");

    std::once_flag videoProxyOnce_;
    std::unique_ptr<MVProxy> videoProxy_;
    plat::Subscription reachability_;
};
