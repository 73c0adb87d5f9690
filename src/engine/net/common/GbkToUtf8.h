#pragma once

#include <string>
#include <string_view>

// Shared with the video proxy, which lives in the global namespace.

/// The GBK text, read up to its first NUL byte as the C-string fields it
/// comes from, in UTF-8; empty when it is not valid GBK. Touches no
/// process-wide setting, so it is safe on any thread.
std::string GbkToUtf8(std::string_view text);
