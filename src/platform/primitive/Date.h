#pragma once

#include <compare>

namespace plat {

/// An instant, counted in seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    friend auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace plat
