/*
 * Answers the network object's questions about the application from a single static record.
 * SetIdentity fills the four identity values under one mutex, and the matching getters read them
 * under the same mutex; before that call they give zeros and an empty machine id. The remaining
 * answers are constants, a separately locked list, or values asked of the session core when there
 * is one.
 */
#include "download/center/App.h"

namespace plimo::download {
namespace {

// Built with the program's static data, before `main`, so the network object
// may be made from any static initialiser's successor.
App processApp;

}  // namespace

App& App::shared() { return processApp; }

// The four values change together, but each getter locks on its own, so a caller reading two of
// them around this call can see one old and one new value.
void App::SetIdentity(std::uint16_t appId, std::uint16_t version, std::uint16_t channelId, std::string machineId) {
    const std::lock_guard lock(mutex_);
    appId_ = appId;
    version_ = version;
    channelId_ = channelId;
    machineId_ = std::move(machineId);
}

std::uint16_t App::GetAppId() const {
    const std::lock_guard lock(mutex_);
    return appId_;
}

std::uint16_t App::GetAppVersion() const {
    const std::lock_guard lock(mutex_);
    return version_;
}

std::uint16_t App::GetAppChannelId() const {
    const std::lock_guard lock(mutex_);
    return channelId_;
}

std::string App::GetMachineId() const {
    const std::lock_guard lock(mutex_);
    return machineId_;
}

std::pair<std::int64_t, std::int64_t> App::GetAppPair() const { return {0, 0}; }

std::int64_t App::GetPeerId() const { return core_ ? core_->GetPeerId() : 0; }

communicate::TInAddr App::GetPublicAddr() const { return core_ ? core_->GetPublicAddr() : communicate::TInAddr{}; }

std::int32_t App::GetPublicPort() const { return core_ ? core_->GetPublicPort() : 0; }

std::vector<std::uint8_t> App::GetAppList() const {
    const std::lock_guard lock(listMutex_);
    return list_;
}

std::int64_t App::GetAppCounterBase() const { return 0; }

std::uint8_t App::GetAppByteValue() const { return 0; }

std::uint16_t App::GetAppShortValue() const { return 0xFFFA; }

std::string App::GetAppText() const { return {}; }

}  // namespace plimo::download
