#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The application's own id of this machine: 32 lower-case hexadecimal
/// digits of an HMAC-SHA256 keyed with the system's machine id over the
/// bundle identifier, cut to 128 bits. Other applications' ids of the same
/// machine cannot be linked to it, and the system's id cannot be read back
/// from it. Without a system id it is the MD5 of the empty text.
std::string appSpecificMachineID(const std::optional<std::string>& systemMachineId);
