/*
 * Keeps an ordered list of ways per host, built on demand from the current host-list entity and
 * reordered as ways succeed or fail. Building happens outside the lock, so two threads may build
 * the same list at once, and the first one stored is kept. A move puts together a new vector and
 * replaces the stored pointer, which leaves lists already handed out untouched. A background task
 * that renews itself empties the map, and the next lookup then builds afresh.
 */
#include "service/http/ZQRequesterStrategyManager.h"

#include "foundation/dispatch/ZQDispatch.h"
#include "service/ack/AckEntityProvider.h"
#include "service/ack/AckRandom.h"

#include <algorithm>

namespace {

constexpr const char* kLocalDnsService = "10002";
constexpr const char* kGatewayService = "999";

std::shared_ptr<const AckConfigEntity> serviceEntry(const AckEntity& entity, const char* id) {
    const auto found = entity.dicSerEntity.find(id);
    return found == entity.dicSerEntity.end() ? nullptr : found->second;
}

// The item's main addresses, then each backup group, as copies.
std::vector<AckAddressItem> copiedAddresses(const AckListItem& item) {
    std::vector<AckAddressItem> copies;
    for (const auto& group : item.allAddresses()) {
        for (const auto& address : group) copies.push_back(address.copy());
    }
    return copies;
}

// The host, then its alias hosts from the entity's host lists.
std::vector<std::string> hostsWithAliases(const AckEntity& entity, const std::string& host) {
    // The asked host comes first, so a host without an entry still yields one name to try.
    std::vector<std::string> hosts{host};
    const auto found = entity.hostListEntityDictionary.find(host);
    if (found == entity.hostListEntityDictionary.end() || !found->second) return hosts;
    for (const auto& alias : found->second->hostList) {
        // Empty and repeated names are skipped, so no host is tried twice: host a with aliases a,
        // b, b gives a, b.
        if (!alias.host.empty() && std::find(hosts.begin(), hosts.end(), alias.host) == hosts.end()) {
            hosts.push_back(alias.host);
        }
    }
    return hosts;
}

}  // namespace

std::shared_ptr<ZQRequesterStrategyManager> ZQRequesterStrategyManager::shared() {
    static const std::shared_ptr<ZQRequesterStrategyManager> instance = create();
    return instance;
}

std::shared_ptr<ZQRequesterStrategyManager> ZQRequesterStrategyManager::create(RandomBit randomBit) {
    // The constructor is private, which rules out std::make_shared. The schedule starts here
    // because weak_from_this() stays empty until a shared_ptr owns the object.
    std::shared_ptr<ZQRequesterStrategyManager> manager(new ZQRequesterStrategyManager(std::move(randomBit)));
    manager->scheduleRemoveAll();
    return manager;
}

ZQRequesterStrategyManager::ZQRequesterStrategyManager(RandomBit randomBit)
    : randomBit_(randomBit ? std::move(randomBit) : RandomBit([] { return (ackRandomNumber() & 1) != 0; })) {}

void ZQRequesterStrategyManager::scheduleRemoveAll() {
    // The block holds a weak reference, so a pending clear does not keep the manager alive. Once
    // the manager is gone the block does nothing and the chain of clears ends.
    ZQDispatch::background(ZQBlockObj::blockObj([weakSelf = weak_from_this()] {
                               if (const auto self = weakSelf.lock()) self->removeAll();
                           }),
                           kClearSeconds);
}

void ZQRequesterStrategyManager::removeAll() {
    // The next clear is planned before this one shows: whoever sees the
    // lists dropped can count on the next drop 600 s on.
    scheduleRemoveAll();
    std::lock_guard lock(lock_);
    URLToStrategies_.clear();
}

ZQRequesterStrategyManager::StrategyList ZQRequesterStrategyManager::getStrategiesWithHost(const std::string& host) {
    {
        std::lock_guard lock(lock_);
        if (const auto found = URLToStrategies_.find(host); found != URLToStrategies_.end()) return found->second;
    }
    auto built = std::make_shared<const Strategies>(createStrategies(host));
    std::lock_guard lock(lock_);
    // A list another thread stored meanwhile wins, so that both use one list.
    return URLToStrategies_.try_emplace(host, std::move(built)).first->second;
}

void ZQRequesterStrategyManager::saveStrategy(const ZQRequesterStrategyRef& way, const std::string& host,
                                              unsigned status, const StrategyList& built) {
    if (status != ZQRequesterStrategy::kFailed && status != ZQRequesterStrategy::kSucceeded) return;
    std::lock_guard lock(lock_);
    const auto found = URLToStrategies_.find(host);
    // The stored list is preferred to `built`, because other ways may have moved since the caller
    // fetched its copy.
    const StrategyList current = found != URLToStrategies_.end() ? found->second : built;
    static const Strategies kNone;
    const Strategies& ways = current ? *current : kNone;
    const bool failed = status == ZQRequesterStrategy::kFailed;
    // Tells whether the way already stands where the status would put it. Emptiness is tested
    // first because front() and back() are undefined on an empty vector.
    const bool inPlace = !ways.empty() && (failed ? ways.back() : ways.front()) == way;
    // Being in place is enough only for a stored list; one taken from `built` still has to go back
    // into the map.
    if (inPlace && found != URLToStrategies_.end()) return;
    Strategies moved;
    moved.reserve(ways.size() + 1);
    if (!failed) moved.push_back(way);
    // Keeps the others in their order and leaves out the way's old entry, so it appears once. From
    // A, B, C a failure of A gives B, C, A, and a success of C gives C, A, B.
    std::copy_if(ways.begin(), ways.end(), std::back_inserter(moved),
                 [&way](const auto& other) { return other != way; });
    if (failed) moved.push_back(way);
    URLToStrategies_[host] = std::make_shared<const Strategies>(std::move(moved));
}

ZQRequesterStrategyManager::Strategies ZQRequesterStrategyManager::createStrategies(const std::string& host) {
    Strategies ways;
    if (host.empty()) return ways;
    const auto entity = currentAckEntity();
    const std::vector<std::string> hosts = hostsWithAliases(*entity, host);
    // `slot` selects which of the three items receives the address, so each way gets exactly one.
    // The way is keyed by the asked host even when the address belongs to an alias, so that a
    // later setStatus moves it in the right list.
    const auto addWay = [&](AckAddressItem item, std::optional<AckAddressItem> ZQRequesterStrategy::*slot) {
        auto way = std::make_shared<ZQRequesterStrategy>(weak_from_this(), host);
        (*way).*slot = std::move(item);
        ways.push_back(std::move(way));
    };

    const auto localDns = serviceEntry(*entity, kLocalDnsService);
    // The order of adding is the order of trying. With host a, alias b and two local-DNS addresses
    // for a alone, the list starts a1, a2, plain a, plain b, ahead of the gateway ways.
    for (const auto& name : hosts) {
        if (localDns) {
            for (const auto& item : localDns->ackList) {
                if (item.domain != name) continue;
                for (auto& address : copiedAddresses(item))
                    addWay(std::move(address), &ZQRequesterStrategy::localDNSItem);
            }
        }
        AckAddressItem plain;
        plain.host = name;
        addWay(std::move(plain), &ZQRequesterStrategy::normalItem);
    }

    const auto gateway = serviceEntry(*entity, kGatewayService);
    if (!gateway) return ways;
    for (const auto& name : hosts) {
        const auto domain = std::find_if(gateway->domains.begin(), gateway->domains.end(),
                                         [&name](const AckDomainItem& item) { return item.url == name; });
        if (domain == gateway->domains.end()) continue;
        std::vector<AckAddressItem> collected;
        for (const auto& item : gateway->ackList) {
            std::vector<AckAddressItem> copies = copiedAddresses(item);
            // Skipped before the draw, so a group without addresses uses up no random bit.
            if (copies.empty()) continue;
            // Turns round one group at a time: g1, g2 becomes g2, g1 when the bit is set, while
            // the groups keep their order among themselves.
            if (randomBit_()) std::reverse(copies.begin(), copies.end());
            std::move(copies.begin(), copies.end(), std::back_inserter(collected));
        }
        for (auto& address : collected) {
            address.aliasUrl = domain->aliasUrl;
            addWay(std::move(address), &ZQRequesterStrategy::gatewayItem);
        }
    }
    return ways;
}
