// The proxy variable comes from the user's session. Whatever its text, the
// proxy is either off with nothing else set, or on with a host that holds
// no blank and no slash.
#include "platform/net/SystemProxySettings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = plat::SystemProxySettings::fromProxyVariable(text);
    if (!settings.httpEnabled) {
        Require(settings.httpHost.empty() && settings.httpPort == 0);
    } else {
        Require(!settings.httpHost.empty());
        Require(settings.httpHost.find_first_of(" /") == std::string::npos);
    }
    return 0;
}
