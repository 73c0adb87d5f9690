#include "download/center/ZQDownloadCenter.h"

#include "engine/net/common/Hex.h"
#include "engine/net/common/Zlib.h"

#include <stdexcept>
#include <vector>

namespace {

constexpr int kServerCount = 12;
constexpr int kFirstPort = 6610;
constexpr int kServerType = 18;

/// The list text: ";18:" and host:port entries separated by commas, closed
/// by ";". The host names are deployment data; these are in a reserved
/// domain that never resolves, so nothing leaves the machine until a
/// deployment supplies its own list.
std::string plainServerList() {
    std::string text = ";" + std::to_string(kServerType) + ":";
    for (int index = 0; index < kServerCount; ++index) {
        if (index > 0) text += ",";
        text += "s" + std::to_string(index + 1) + ".invalid:" + std::to_string(kFirstPort + index);
    }
    return text + ";";
}

}  // namespace

std::string builtInServerList() {
    const std::string plain = plainServerList();
    std::vector<std::uint8_t> packed(plain.size() + 64);
    auto length = static_cast<std::int32_t>(packed.size());
    if (!common::ZlibDeflate(reinterpret_cast<const std::uint8_t*>(plain.data()),
                             static_cast<std::uint32_t>(plain.size()), packed.data(), length))
        throw std::runtime_error("the built-in server list does not pack");
    return "FE" + HexEncode(packed.data(), static_cast<std::uint32_t>(length));
}
