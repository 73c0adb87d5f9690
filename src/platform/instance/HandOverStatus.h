#pragma once

namespace plat {

/// The one byte with which the running program answers a hand-over through
/// the instance socket.
enum class HandOverStatus : unsigned char { Taken = 0, Refused = 1 };

}  // namespace plat
