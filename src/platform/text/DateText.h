#pragma once

#include "platform/primitive/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Dates as text, always in GMT, by patterns of the fields
// "yyyy" (year), "MM", "dd", "HH", "mm", "ss" (two digits when written; one or
// two read), "SSS" (milliseconds) and "z" (zone: "GMT" written; "GMT", "UTC"
// or either followed by an offset such as "+8", "+08:00" or "-0530" read).
// Any other character stands for itself.

std::string formatDate(Date date, std::string_view pattern);

/// The date when the whole text matches the pattern, else nothing.
std::optional<Date> parseDate(std::string_view text, std::string_view pattern);

}  // namespace plat
