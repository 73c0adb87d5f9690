#pragma once

#include "engine/p2p/online/OnlineCallback.h"

#include <atomic>
#include <cstdint>

namespace communicate {
class Network;
}

namespace plimo::download {

/// The application's side of the online session: bytes the session
/// received go to the registered network object, whose handlers hear them;
/// the other reports need nothing from the application.
/// Thread contract: `SetNetwork` before the session starts; the reports
/// come on the session's thread.
class OnlineCallback final : public mobilep2p::OnlineCallback {
public:
    /// Not owned; it must outlive the session's reports. None detaches.
    void SetNetwork(communicate::Network* network) { network_ = network; }

    void OnLogin(std::int32_t) override {}
    void OnLogout(std::int32_t) override {}
    void OnRecvData(const std::uint8_t* data, std::int32_t length) override;
    void OnStateChanged(std::int32_t) override {}
    void OnError(std::int32_t) override {}

private:
    std::atomic<communicate::Network*> network_ = nullptr;
};

}  // namespace plimo::download
