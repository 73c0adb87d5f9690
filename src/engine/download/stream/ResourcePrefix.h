#pragma once

#include <string_view>

namespace engine {

/// Begins an entry of a URL list that names a peer-to-peer resource instead
/// of an HTTP address.
inline constexpr std::string_view kP2pResourcePrefix = "p2p://";
/// The path text of a failed copy whose source is an incomplete huge stream,
/// which has no file path to name.
inline constexpr std::string_view kHugeResourcePrefix = "huge://";

}  // namespace engine
