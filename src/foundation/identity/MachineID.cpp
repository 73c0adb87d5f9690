/*
 * Derives the application's machine id by keying an HMAC with the system id over the bundle
 * identifier; a missing system id and a failed HMAC end in the same fallback value.
 */
#include "foundation/identity/MachineID.h"

#include "foundation/crypto/HexText.h"
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/OpenSslProviders.h"
#include "foundation/identity/AppBundleInfo.h"

#include <array>
#include <span>

std::string appSpecificMachineID(const std::optional<std::string>& systemMachineId) {
    // Machines without a system id all share this value, so it cannot tell them apart.
    if (!systemMachineId || systemMachineId->empty()) return md5("");
    const std::string_view message = AppBundleInfo::main().identifier;
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
    std::size_t macLength = 0;
    if (!EVP_Q_mac(OpenSslProviders::shared().context(), "HMAC", nullptr, "SHA256", nullptr, systemMachineId->data(),
                   systemMachineId->size(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                   mac.data(), mac.size(), &macLength) ||
        macLength < 16) {
        return md5("");
    }
    // Half of the 32-byte SHA-256 result: 16 bytes give 32 digits.
    return lowerHex(std::span(mac).first(16));
}
