#pragma once

#include "platform/value/Error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Extended attributes of files and folders. On Linux an attribute that an
// unprivileged program may set lives in the "user." name space; callers give
// the full name.

/// Domain of the errors below; the code is the errno value.
inline constexpr const char* kExtendedAttributeErrorDomain = "ExtendedAttributeErrorDomain";

/// Sets (creates or replaces) the attribute; nothing on success.
std::optional<Error> setExtendedAttribute(const std::filesystem::path& path, const std::string& name,
                                          std::string_view value);
/// The attribute's bytes, or the error (ENODATA when it is not set).
struct ExtendedAttributeValue {
    std::optional<std::string> value;
    std::optional<Error> error;
};
ExtendedAttributeValue getExtendedAttribute(const std::filesystem::path& path, const std::string& name);

}  // namespace plat
