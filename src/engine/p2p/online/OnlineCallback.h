#pragma once

#include <cstdint>

namespace mobilep2p {

/// What the online session tells its host, in slot order; the third carries
/// bytes the session received for the network object.
/// Thread contract: called on the session's thread.
class OnlineCallback {
public:
    virtual ~OnlineCallback() = default;
    virtual void OnLogin(std::int32_t result) = 0;
    virtual void OnLogout(std::int32_t reason) = 0;
    virtual void OnRecvData(const std::uint8_t* data, std::int32_t length) = 0;
    virtual void OnStateChanged(std::int32_t state) = 0;
    virtual void OnError(std::int32_t code) = 0;
};

}  // namespace mobilep2p
