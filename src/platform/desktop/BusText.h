#pragma once

#include <string>
#include <string_view>

namespace plat {

/// `text` as the bus accepts it: invalid UTF-8 sequences become U+FFFD
/// (the bus refuses a whole message with one bad string in it).
std::string validBusText(std::string_view text);

}  // namespace plat
