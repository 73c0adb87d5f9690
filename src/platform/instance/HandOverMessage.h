#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

/// What a later start sends through the instance socket: a header ("plho",
/// a version and the length of what follows, both 32-bit big-endian) and
/// the URIs, each ended by a NUL. No URIs asks the program to come forward.
/// A message, header included, is at most `kHandOverMessageLimit` bytes.
constexpr std::size_t kHandOverMessageLimit = 64 * 1024;
constexpr std::size_t kHandOverHeaderSize = 12;

struct HandOverMessage {
    enum class State {
        /// A valid beginning: more bytes are due.
        Incomplete,
        Complete,
        /// Never a message, whatever follows; `why` says why.
        Invalid,
    };
    State state = State::Incomplete;
    std::vector<std::string> uris;
    std::string why;
};

/// Reads what a peer has sent so far. Anything past the message's end
/// makes it invalid, as does a URI that is empty or not UTF-8.
HandOverMessage readHandOverMessage(std::string_view bytes);

/// The messages that carry `uris` in their order, as few as the limit
/// allows; one without URIs when there are none. Nothing when a URI cannot
/// be carried: empty, with a NUL, or over the limit alone.
std::optional<std::vector<std::string>> handOverMessages(const std::vector<std::string>& uris);

}  // namespace plat
