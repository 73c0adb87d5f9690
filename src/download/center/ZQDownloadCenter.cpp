/*
 * Builds, configures and takes down the download engine and the network objects beneath it.
 * Construction goes bottom up: network and manager are set up and started, then come the adapter,
 * the engine that reports through it, and last the reachability observer that drives the engine.
 * The destructor cuts off both sources of callbacks before it releases anything they use. The
 * manager's byte settings come from a configured text that the helpers at the top parse and bound.
 */
#include "download/center/ZQDownloadCenter.h"

#include "download/center/App.h"
#include "foundation/LogHelper.h"
#include "foundation/identity/ApplicationInfo.h"
#include "service/config/NetworkConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace {

constexpr const char* kZQDownloadCenterLogModule = "ZQDownloadCenter";
constexpr std::int32_t kParallelFiles = 8;
constexpr std::int32_t kIpv4AndIpv6 = 2;
constexpr std::int32_t kMobileP2pPolicy = 3;
constexpr std::int32_t kDefaultMinAcceptSpeed = 40;  // kilobytes per second

/// The leading integer of `text` as a number reading takes it: blanks,
/// an optional sign and digits; 0 when the text does not start so.
std::int64_t leadingInteger(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    // from_chars accepts a leading minus but no plus, so the plus is dropped first.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    // Parsing stops at the first non-digit, so "40abc" gives 40; a number too large for 64 bits
    // reports an error and gives 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} ? value : 0;
}

// The default applies only when the key is absent; a text that does not start with a number gives
// 0.
std::int32_t minAcceptSpeed() {
    const std::optional<std::string> value = NetworkConfig::shared().urlByKey("NetworkOptionMIN_ACCEPT_MIN_SPEED");
    if (!value) return kDefaultMinAcceptSpeed;
    const std::int64_t kilobytes = leadingInteger(*value);
    // The product with 1024 must stay a 32-bit setting.
    constexpr std::int64_t limit = INT32_MAX / 1024;
    // The limit is 2097151, and 2097151 * 1024 = 2147482624 still fits in 32 bits.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(kilobytes, -limit, limit));
}

}  // namespace

ZQDownloadCenter& ZQDownloadCenter::shared() {
    static ZQDownloadCenter centre;
    return centre;
}

ZQDownloadCenter::ZQDownloadCenter(ZQDownloadCenterOptions options) : options_(std::move(options)) { init(); }

ZQDownloadCenter::~ZQDownloadCenter() {
    reachability_.cancel();
    // Must precede the engine's release: it waits for reports still running in this centre. A
    // report handler must therefore not destroy the centre, or it would wait for itself.
    link_->Close();
    // Everything that uses the network goes before it; the engine before the
    // adapter it reports to and the manager its protocols use.
    videoProxy_.reset();
    engine_.reset();
    adapter_.reset();
    manager_.reset();
    network_->Stop(1);
    network_.reset();
}

void ZQDownloadCenter::init() {
    pInitNetwork();
    adapter_ = std::make_unique<DECallbackOCAdapter>(link_);
    engine_ = options_.makeEngine(*adapter_);
    engine_->Init(*network_, *manager_);
    engine_->SetMobileP2pPolicy(kMobileP2pPolicy);
    engine_->SetNetworkState(1, "");
    network_->SetOnline(1);
    network_->SetNetTypeName("wifi");
    manager_->SetMode(1);
    initMachineEnv();
    // Observed last because the handler dereferences engine_, which must exist by then.
    reachability_ = options_.reachability->observe([this](int status) { onReachability(status); });
}

void ZQDownloadCenter::pInitNetwork() {
    network_ = std::make_unique<communicate::Network>(&plimo::download::App::shared());
    manager_ = options_.makeManager();
    network_->SetUserAgent("A");
    network_->SetConfig({options_.preferredPort, "", options_.serverList});
    manager_->SetNetwork(network_.get());
    // Read, changed and written back, so the other parameters keep the manager's values.
    plimo_p2p::P2PManagerParams params = manager_->GetParams();
    params.peerLimit = kParallelFiles;
    manager_->SetParams(params);
    network_->SetAddressFamilyMode(kIpv4AndIpv6);
    // A failed bind or start is the network object's to handle.
    if (!network_->Start()) PLIMO_LOG_ERROR(kZQDownloadCenterLogModule, "network start failed");
    configP2P();
    manager_->Start();
}

void ZQDownloadCenter::configP2P() {
    // The default of 40 gives 40960 in both settings; a configured -5 gives -5120 in the first and
    // -1 in the second.
    const std::int32_t bytes = minAcceptSpeed() * 1024;
    manager_->SetFirstByteSetting(bytes);
    manager_->SetSecondByteSetting(bytes < 0 ? -1 : bytes);
    manager_->SetFirstLevelSetting(100);
    manager_->SetSecondLevelSetting(100);
    manager_->SetSecondCountSetting(192);
    manager_->SetFirstCountSetting(192);
}

void ZQDownloadCenter::initMachineEnv() {
    plimo::download::App::shared().SetIdentity(
        static_cast<std::uint16_t>(ApplicationInfo::appID()), static_cast<std::uint16_t>(ApplicationInfo::appVersion()),
        static_cast<std::uint16_t>(ApplicationInfo::appChannelID()), ApplicationInfo::machineID());
}

// Any status other than the two reachable ones counts as offline and gives the engine state 0.
void ZQDownloadCenter::onReachability(int status) {
    const bool reachable =
        status == plat::Reachability::kReachableViaWWAN || status == plat::Reachability::kReachableViaLocalNetwork;
    engine_->SetNetworkState(reachable ? 1 : 0, "");
}

void ZQDownloadCenter::reinit() { network_->Reset(); }

std::shared_ptr<ZQDownLoadKey> ZQDownloadCenter::playingDownkey() const {
    const std::lock_guard lock(playingMutex_);
    return playingDownkey_;
}

void ZQDownloadCenter::resetCurrentPlaying() {
    const std::lock_guard lock(playingMutex_);
    playingDownkey_.reset();
}
