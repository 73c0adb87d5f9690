/*
 * Copies the session's received bytes into a vector for the registered network object.
 */
#include "download/center/OnlineCallback.h"

#include "engine/net/network/Network.h"

#include <vector>

namespace plimo::download {

void OnlineCallback::OnRecvData(const std::uint8_t* data, std::int32_t length) {
    // Loaded once, so a concurrent SetNetwork cannot make the pointer null between the check and
    // the call.
    communicate::Network* const network = network_;
    if (!network || !data || length <= 0) return;
    network->OnRecvData(std::vector<std::uint8_t>(data, data + length));
}

}  // namespace plimo::download
