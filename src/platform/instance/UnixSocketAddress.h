#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <optional>

namespace plat {

/// The address of the Unix-domain socket at `file`; nothing when the path
/// is too long for one.
inline std::optional<sockaddr_un> unixSocketAddress(const std::filesystem::path& file) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (file.native().size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, file.c_str(), file.native().size());
    return address;
}

}  // namespace plat
