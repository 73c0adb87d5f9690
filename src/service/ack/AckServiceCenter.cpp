/*
 * Runs the refresh cycle of the host lists. Start-up registers the handlers, hands out the cached
 * entries and asks for the first refresh. A refresh fills a copy of the current entity, and its
 * result goes to the main queue, where it either replaces the shared entity or drops the failed
 * server address. Both outcomes arm the timer that starts the next round. Readers take the entity
 * as a snapshot under its lock; the per-domain HTTP state has a lock of its own and is wiped after
 * each result.
 */
#include "service/ack/AckServiceCenter.h"

#include "foundation/LogHelper.h"
#include "foundation/TypeConversion.h"
#include "foundation/dispatch/BlockTimer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "service/ack/AckEntityProvider.h"
#include "service/ack/WeakServiceCenter.h"
#include "service/config/NetworkConfig.h"
#include "service/http/UrlHostPart.h"

#include <cstdlib>

namespace {

constexpr const char* kAckServiceCenterLogModule = "AckServiceCenter";

// Answers 0 for an id that has no version, so a missing entry and one of version 0 compare as
// equal.
std::int64_t versionOf(const plat::Dictionary& versions, std::string_view id) {
    const plat::Value* version = versions.find(id);
    return version ? asLongLong(*version) : 0;
}

struct Changes {
    std::vector<std::string> ids;
    std::vector<std::string> hostKeys;
};

// Another isp or area may mean other servers for everything: all counts as changed.
Changes changesBetween(const AckEntity& current, const AckEntity& fresh) {
    Changes changes;
    const bool samePlace = current.isp == fresh.isp && current.area == fresh.area;
    for (const auto& [id, version] : current.dicSerVer) {
        if (!samePlace || asLongLong(version) != versionOf(fresh.dicSerVer, id)) changes.ids.push_back(id);
    }
    // Walks the fresh keys, so a host list received for the first time counts as changed, unless
    // its version is 0.
    for (const auto& [key, version] : fresh.hostVersionDictionary) {
        if (!samePlace || asLongLong(version) != versionOf(current.hostVersionDictionary, key)) {
            changes.hostKeys.push_back(key);
        }
    }
    return changes;
}

}  // namespace

std::shared_ptr<AckServiceCenter> AckServiceCenter::shared() {
    static const std::shared_ptr<AckServiceCenter> shared = initWithUpdate();
    return shared;
}

std::shared_ptr<AckServiceCenter> AckServiceCenter::initWithUpdate() {
    // The constructor is private, which rules out std::make_shared. The shared_ptr must exist
    // before _innerInitData runs, because weak_from_this() gives an empty pointer until then.
    const std::shared_ptr<AckServiceCenter> center(new AckServiceCenter());
    // Without a configured value this is 0, which turns refreshing off in _innerUpdatingConfigs.
    center->retryTime_ =
        asLongLong(plat::Value(NetworkConfig::shared().urlByKey("NetworkOptionAckRetryTime").value_or("0")));
    center->_innerInitData();
    return center;
}

AckServiceCenter::~AckServiceCenter() {
    if (updateTimer_) updateTimer_->invalidate();
}

// The order matters: handlers must be registered before cached entries are handed out, as
// handleUpdates skips ids without one, and `ackEntity_` must be set before the provider can be
// asked for it. The refresh comes last, so it can already use the servers that a cached "10000"
// entry names.
void AckServiceCenter::_innerInitData() {
    const std::vector<std::string> configured = AckUrlService::configuredAddresses("NetworkOptionAckUrl");
    if (!configured.empty()) defaultAckUrl_ = configured.front();
    hashService_ = std::make_shared<HashAckService>();
    // Given a weak pointer, since a strong one in the service's own map would keep the service
    // alive for good.
    dicCallBack_["10000"] = std::make_shared<WeakServiceCenter>(weak_from_this());
    dicCallBack_["18"] = hashService_;
    ackEntity_ = std::make_shared<const AckEntity>();

    setAckEntityProvider([weakSelf = weak_from_this()]() -> std::shared_ptr<const AckEntity> {
        const auto self = weakSelf.lock();
        return self ? self->ackEntity() : nullptr;
    });

    if (_innerLocalConfigs()) {
        std::vector<std::string> ids;
        for (const auto& entry : ackEntity()->dicSerVer) ids.push_back(entry.first);
        handleUpdates(ids);
    }
    std::vector<std::string> hostKeys;
    for (const auto& entry : ackEntity()->hostListEntityDictionary) hostKeys.push_back(entry.first);
    handleUpdatesHostList(hostKeys);
    _innerUpdatingConfigs();
}

std::shared_ptr<const AckEntity> AckServiceCenter::ackEntity() const {
    std::lock_guard lock(entityLock_);
    return ackEntity_;
}

bool AckServiceCenter::_innerLocalConfigs() {
    auto cached = std::make_shared<AckEntity>();
    // The file is read into a separate object outside the lock; if that fails, the fresh entity
    // set by _innerInitData stays.
    if (!cached->readFromFile(kCacheName)) return false;
    std::lock_guard lock(entityLock_);
    ackEntity_ = std::move(cached);
    return true;
}

void AckServiceCenter::handleUpdates(const std::vector<std::string>& ids) {
    // One snapshot serves all ids, even if the entity is replaced meanwhile.
    const auto entity = ackEntity();
    for (const std::string& id : ids) {
        const auto handler = dicCallBack_.find(id);
        if (handler == dicCallBack_.end()) continue;
        const auto entry = entity->dicSerEntity.find(id);
        // An id without an entry gives its handler nullptr, so handlers must accept that.
        handler->second->updateAck(entry == entity->dicSerEntity.end() ? nullptr : entry->second);
    }
}

void AckServiceCenter::handleUpdatesHostList(const std::vector<std::string>&) {}

void AckServiceCenter::updateAck(const std::shared_ptr<const AckConfigEntity>& entry) {
    if (!entry) return;
    // Only the stored period changes here; a running timer keeps its old one until the next
    // resetTimer.
    if (entry->duration > 0 && entry->duration != duration_) duration_ = entry->duration;
    std::vector<std::string> servers;
    for (const AckListItem& item : entry->ackList) {
        for (const AckAddressItem& address : item.addresses) {
            // Port 8080 gives "host:8080"; port 0 gives the host alone.
            servers.push_back(address.httpPort >= 1 ? address.host + ":" + std::to_string(address.httpPort)
                                                    : address.host);
        }
    }
    // Runs even when no server was found: the list from the entry is then empty, and getUrl falls
    // back to the configured addresses.
    urlService_.resetWithAckIps(std::move(servers));
}

void AckServiceCenter::_innerUpdatingConfigs() {
    if (retryTime_ == 0) return;
    // The request fills a copy, because other threads may be reading the current entity.
    const auto fresh = std::make_shared<AckEntity>(*ackEntity());
    std::string address = urlService_.getUrl();
    if (address.empty()) {
        // Every address failed: start again from the configured ones.
        urlService_.resetWithAckIps(urlService_.ackIps());
        address = urlService_.getUrl();
    }
    const auto hostPart = UrlHostPart::find(defaultAckUrl_);
    // Returning here leaves the timer as it is; one that is already running repeats and tries
    // again.
    if (address.empty() || !hostPart || hostPart->host.empty()) return;
    // The callback holds the copy strongly, so it lives until the result is handled, but the
    // service only weakly, so a pending request does not keep it alive.
    fresh->readFromRemote(address, hostPart->host, [weakSelf = weak_from_this(), fresh, address](int code) {
        plat::DispatchQueue::main()->async([weakSelf, fresh, address, code] {
            if (const auto self = weakSelf.lock()) self->handleResult(code, fresh, address);
        });
    });
}

void AckServiceCenter::handleResult(int code, const std::shared_ptr<AckEntity>& entity, const std::string& address) {
    if (code != AckEntity::kSuccess) {
        PLIMO_LOG_ERROR(kAckServiceCenterLogModule, "host list not refreshed (%d) from %s", code, address.c_str());
        // Once this address is gone, the next getUrl moves on to another one.
        urlService_.removeUrl(address);
        ++failCount_;
        // Failures 1 and 2 wait 60 s; from the third on the wait is `duration_`, until a success
        // sets the count back to 0.
        resetTimer(static_cast<double>(failCount_ > kQuickRetries ? duration_ : kRetrySeconds));
    } else {
        adoptRefreshed(entity);
    }
    _innerClearHttpStateDictionary();
    _innerResetDnsAndNetgateIplist();
}

void AckServiceCenter::adoptRefreshed(const std::shared_ptr<AckEntity>& entity) {
    // Compared before the swap below, after which the current entity would be the fresh one and
    // nothing would differ.
    const Changes changes = changesBetween(*ackEntity(), *entity);
    {
        std::lock_guard lock(entityLock_);
        ackEntity_ = entity;
    }
    failCount_ = 0;
    if (!changes.ids.empty() || !changes.hostKeys.empty()) {
        entity->writeToFile(kCacheName);
        if (!changes.hostKeys.empty()) handleUpdatesHostList(changes.hostKeys);
        if (!changes.ids.empty()) handleUpdates(changes.ids);
    }
    // Armed after the handlers ran, because a changed "10000" entry may just have set a new
    // `duration_`.
    resetTimer(static_cast<double>(duration_));
}

void AckServiceCenter::resetTimer(double seconds) {
    // The old timer repeats, so without this two refresh cycles would run side by side.
    if (updateTimer_) updateTimer_->invalidate();
    updateTimer_ = zq_scheduledTimerWithTimeInterval(seconds, true, plat::Value(plat::Dictionary()),
                                                     [weakSelf = weak_from_this()](const plat::Value&) {
                                                         if (const auto self = weakSelf.lock())
                                                             self->_innerUpdatingConfigs();
                                                     });
}

void AckServiceCenter::_innerClearHttpStateDictionary() {
    std::lock_guard lock(lock_);
    httpStateDictionary_.clear();
}

void AckServiceCenter::_innerResetDnsAndNetgateIplist() { handleUpdates({"10002", "999"}); }

std::vector<std::int64_t> AckServiceCenter::domainHttpState(const std::string& domain) {
    if (domain.empty()) return {};
    std::lock_guard lock(lock_);
    // try_emplace leaves an existing list alone. The caller gets a copy, so nothing refers into
    // the map once the lock is released.
    const auto [state, added] =
        httpStateDictionary_.try_emplace(domain, std::vector<std::int64_t>{kUnsetHttpState, kUnsetHttpState});
    return state->second;
}

void AckServiceCenter::setHttpChangeStateDomain(const std::string& domain, std::size_t index, std::int64_t value) {
    if (domain.empty()) return;
    std::lock_guard lock(lock_);
    const auto state = httpStateDictionary_.find(domain);
    // A domain is unknown until domainHttpState has stored it, and again after each refresh result
    // has wiped the map; the call then does nothing.
    if (state == httpStateDictionary_.end() || index >= state->second.size()) return;
    if (state->second[index] != kUnsetHttpState) state->second[index] = value;
}

bool AckServiceCenter::getDefaultHttpProxy(std::string& host, std::uint16_t& port) {
    const char* proxy = std::getenv("http_proxy");
    // A variable that is set but empty counts as not set.
    if (!proxy || !*proxy) proxy = std::getenv("HTTP_PROXY");
    if (!proxy || !*proxy) return false;
    std::string url(proxy);
    if (url.find("://") == std::string::npos) url = "http://" + url;
    const auto part = UrlHostPart::find(url);
    // The range is checked before the cast: 70000 would otherwise wrap to 4464. Both outputs stay
    // untouched when the answer is false.
    if (!part || part->host.empty() || part->port < 1 || part->port > 0xFFFF) return false;
    host = part->host;
    port = static_cast<std::uint16_t>(part->port);
    return true;
}
