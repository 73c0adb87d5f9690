#pragma once

#include "platform/value/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The update service's answer as the prompt shows it.
struct UpdateViewModel {
    /// The installer's address ("newurl").
    std::string downloadURL;
    /// The installer's MD5 ("hash"), checked against the saved file.
    std::string verification;
    /// Release notes, lines separated by "|"; empty when no update is offered.
    std::string info;
    /// Why the request failed, when it did.
    std::optional<plat::Error> error;
    /// The installer's file name: see `installerFileNameOf`.
    std::string fileName;
    /// The reply's "status": 1 offers an update.
    std::int64_t status = 0;
    /// The reply's "type": 2 makes the update compulsory.
    std::int64_t type = 0;
};

/// The name an installer at `url` is saved under: the address's last path
/// component, without query or fragment.
inline std::string installerFileNameOf(std::string_view url) {
    const std::string_view path = url.substr(0, url.find_first_of("?#"));
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

/// The prompt kind a model asks for: 4 when the check failed, 1 when an
/// update with notes is offered (status 1), else 0 (the latest version).
inline std::uint64_t promptTypeOf(const UpdateViewModel& model) {
    if (model.error) return 4;
    return !model.info.empty() && model.status == 1 ? 1 : 0;
}
