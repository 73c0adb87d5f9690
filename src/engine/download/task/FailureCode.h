#pragma once

#include "engine/download/stream/DownErrorCode.h"

#include <cstdint>

namespace engine {

/// The engine error code of an HTTP failure of error kind `kind` (the code
/// of the protocol's HTTP statistics): connection kinds, resource kinds and
/// HTTP status codes; anything unknown asks for another URL.
DownErrorCode HttpFailureCode(std::int32_t kind);

/// The engine error code of a peer-to-peer failure of kind `kind` (the
/// manager's reason); an unknown reason counts as a timeout.
DownErrorCode P2pFailureCode(std::int32_t kind);

}  // namespace engine
