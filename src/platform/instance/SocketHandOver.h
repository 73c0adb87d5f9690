#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace plat {

/// Hands `uris` to the program that serves the instance socket at `file`
/// (HandOverSocket), or asks it to come forward when there are none. A
/// program that holds its instance lock but does not listen yet is waited
/// for, up to `timeout`, or until `stop` is asked for. A listener that runs
/// as another user is handed nothing. Nothing once the program has taken
/// them, else the reason.
std::optional<std::string> handOverThroughSocket(const std::filesystem::path& file,
                                                 const std::vector<std::string>& uris,
                                                 std::chrono::milliseconds timeout, std::stop_token stop);

}  // namespace plat
