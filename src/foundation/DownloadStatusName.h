#pragma once

#include <optional>
#include <string_view>

/// The name that performance reports carry for a download-engine result code
/// ("DOWN_OK" for 0 ...); nothing for a code without a name.
std::optional<std::string_view> download_status_name(int code);
