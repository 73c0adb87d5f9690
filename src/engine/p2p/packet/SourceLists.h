#pragma once

#include "engine/net/message/TMessage.h"
#include "engine/p2p/packet/TResponseSourceInfo.h"

#include <cstdint>

// Resource servers' replies to source queries. A cut reply keeps what was
// read, its cut fields zero; a status other than 144 gives no sources.
namespace mobilep2p::push {

inline constexpr std::uint16_t kStatusSourcesFollow = 144;

/// The reply to 257: sources until the payload ends.
plimo_p2p::detail::TResponseSourceInfo ParseSourceList(const communicate::TMessage& message);
/// The reply to 299: sources until the announced count or the payload's end.
plimo_p2p::detail::TResponseSourceInfo ParseSourceListEx(const communicate::TMessage& message);
/// The reply to 600: exactly the announced count of sources, zero-filled
/// where the payload ends early.
plimo_p2p::detail::TResponseSourceInfo ParseSourceListV2(const communicate::TMessage& message);

}  // namespace mobilep2p::push
