// Resource servers' source lists come from outside. The same bytes go to the
// three list parsers; each record's counts must match the sources it holds.
#include "engine/p2p/packet/SourceLists.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void Check(const plimo_p2p::detail::TResponseSourceInfo& info, std::uint8_t family, std::size_t size) {
    Require(info.sourceCount == info.sources.size());
    const auto relays = std::count_if(info.sources.begin(), info.sources.end(),
                                      [](const auto& peer) { return plimo_p2p::detail::NeedsRelay(peer.natType); });
    Require(info.relayCount == static_cast<std::uint32_t>(relays));
    Require(info.family == family);
    Require(
        std::all_of(info.sources.begin(), info.sources.end(), [&](const auto& peer) { return peer.family == family; }));
    if (info.status != mobilep2p::push::kStatusSourcesFollow) Require(info.sources.empty());
    // Only the 600 reply may announce more sources than it carries.
    if (family == 1) Require(info.sources.size() <= size);
    Require(info.sources.size() <= 65535);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    const auto length = static_cast<std::int32_t>(size);
    communicate::TMessage message;
    message.Assign(size > 0 ? data : reinterpret_cast<const std::uint8_t*>(""), length, 0, length);
    Check(mobilep2p::push::ParseSourceList(message), 1, size);
    const auto extended = mobilep2p::push::ParseSourceListEx(message);
    Check(extended, 1, size);
    Require(extended.extended == 1);
    Check(mobilep2p::push::ParseSourceListV2(message), 2, size);
    return 0;
}
