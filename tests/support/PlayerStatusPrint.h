#pragma once

#include "foundation/hub/PlayerStatus.h"

#include <ostream>

/// Lets a failed expectation show a play status as its number.
inline void PrintTo(PlayerStatus status, std::ostream* os) { *os << playerStatusNumber(status); }
