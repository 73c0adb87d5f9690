#pragma once

#include <string>
#include <string_view>

// Shared with the video proxy, which lives in the global namespace.

/// The text without leading and trailing space, tab, line feed and carriage
/// return; vertical tab and form feed stay.
std::string Trim(std::string_view text);
