#pragma once

#include "platform/value/Value.h"
#include "service/ack/AckEntity.h"
#include "service/ack/AckEntityProvider.h"
#include "service/http/ZQRequesterStrategy.h"
#include "service/http/ZQRequesterStrategyManager.h"
#include "support/Wait.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test {

/// A list item of a service entry: the domain, its main addresses and its
/// backup groups.
inline plat::Value wayListItem(const std::string& domain, const std::vector<std::string>& main,
                               const std::vector<std::vector<std::string>>& backups = {}) {
    const auto addresses = [](const std::vector<std::string>& hosts) {
        plat::Array array;
        for (const auto& host : hosts) array.push_back(plat::Value{{"host", host}, {"http_port", 80}});
        return array;
    };
    plat::Array groups;
    for (const auto& group : backups) groups.push_back(addresses(group));
    return plat::Value{{"domain", domain}, {"address", addresses(main)}, {"backup_address", groups}};
}

/// The parts of a host-list entity that the request ways read.
struct WayEntity {
    std::vector<plat::Value> localDns = {};                                      // list items of service 10002
    std::vector<std::pair<std::string, std::string>> gatewayDomains = {};        // url, alias URL of service 999
    std::vector<plat::Value> gatewayItems = {};                                  // list items of service 999
    std::vector<std::pair<std::string, std::vector<std::string>>> aliases = {};  // host, its alias hosts

    std::shared_ptr<const AckEntity> make() const {
        auto entity = std::make_shared<AckEntity>();
        if (!localDns.empty()) {
            entity->dicSerEntity["10002"] = std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(
                plat::Value{{"serverid", 10002}, {"list", plat::Array(localDns.begin(), localDns.end())}}));
        }
        if (!gatewayDomains.empty() || !gatewayItems.empty()) {
            plat::Array domains;
            for (const auto& [url, alias] : gatewayDomains)
                domains.push_back(plat::Value{{"url", url}, {"url_alias", alias}});
            entity->dicSerEntity["999"] = std::make_shared<const AckConfigEntity>(AckConfigEntity::initWithData(
                plat::Value{{"serverid", 999},
                            {"domains", domains},
                            {"list", plat::Array(gatewayItems.begin(), gatewayItems.end())}}));
        }
        for (const auto& [host, names] : aliases) {
            plat::Array hosts;
            for (const auto& name : names) hosts.push_back(plat::Value{{"url_host", name}});
            entity->hostListEntityDictionary[host] = std::make_shared<const AckHostListEntity>(
                AckHostListEntity::initWithHostData(plat::Value{{"host_key", host}, {"url_hosts", hosts}}));
        }
        return entity;
    }
};

/// Installs a host-list entity as the current one for the scope of a test;
/// `set` replaces it, as a refresh would.
class ScopedAckEntity {
public:
    explicit ScopedAckEntity(const WayEntity& entity = {}) : state_(std::make_shared<State>()) {
        set(entity);
        setAckEntityProvider([state = state_] {
            std::lock_guard lock(state->mutex);
            return state->entity;
        });
    }
    ~ScopedAckEntity() { setAckEntityProvider({}); }
    ScopedAckEntity(const ScopedAckEntity&) = delete;
    ScopedAckEntity& operator=(const ScopedAckEntity&) = delete;

    void set(const WayEntity& entity) {
        std::lock_guard lock(state_->mutex);
        state_->entity = entity.make();
    }

private:
    struct State {
        std::mutex mutex;
        std::shared_ptr<const AckEntity> entity;
    };
    std::shared_ptr<State> state_;
};

/// Forgets the host's ways once the way that answered last is stored. A
/// requester stores its way's success after the answer went to its caller:
/// forgetting earlier would let that late store bring the order back. The
/// way's status is read under the way's lock, which the store holds.
[[nodiscard]] inline bool forgetWaysOnceStored(ZQRequesterStrategyManager& manager, const std::string& host) {
    const bool stored = waitUntil([&] {
        const auto ways = manager.getStrategiesWithHost(host);
        return !ways->empty() && ways->front()->getStatus() == ZQRequesterStrategy::kSucceeded;
    });
    manager.removeAll();
    return stored;
}

}  // namespace test
