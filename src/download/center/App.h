#pragma once

#include "engine/net/network/App.h"
#include "engine/p2p/online/Core.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plimo::download {

/// What this application tells the network object about itself: one record
/// for the whole process, built before `main` runs, filled with the
/// application's identity once the download centre starts.
/// Thread contract: every query and `SetIdentity` from any thread; the
/// record guards its values itself.
class App final : public plimo::App {
public:
    static App& shared();

    /// Application id, version, channel id and machine id, as the network
    /// reports them to the service.
    void SetIdentity(std::uint16_t appId, std::uint16_t version, std::uint16_t channelId, std::string machineId);

    std::uint16_t GetAppId() const override;
    std::uint16_t GetAppVersion() const override;
    std::uint16_t GetAppChannelId() const override;
    std::string GetMachineId() const override;
    std::pair<std::int64_t, std::int64_t> GetAppPair() const override;
    std::int64_t GetPeerId() const override;
    communicate::TInAddr GetPublicAddr() const override;
    std::int32_t GetPublicPort() const override;
    std::vector<std::uint8_t> GetAppList() const override;
    std::int64_t GetAppCounterBase() const override;
    std::uint8_t GetAppByteValue() const override;
    std::uint16_t GetAppShortValue() const override;
    std::string GetAppText() const override;

    App() = default;

private:
    mutable std::mutex mutex_;
    std::uint16_t appId_ = 0;
    std::uint16_t version_ = 0;
    std::uint16_t channelId_ = 0;
    std::string machineId_;
    mutable std::mutex listMutex_;
    std::vector<std::uint8_t> list_;
    // Nothing logs in yet: the peer id, address and port read 0.
    std::shared_ptr<const mobilep2p::online::Core> core_;
};

}  // namespace plimo::download
