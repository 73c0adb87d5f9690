#pragma once

#include <string>
#include <utility>
#include <vector>

namespace communicate {

/// HTTP header fields as (name, value) pairs, in message order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Texts that travel with an exchange. For a reply: the host text of the
/// request, then the resolved address text.
using TextList = std::vector<std::string>;

}  // namespace communicate
