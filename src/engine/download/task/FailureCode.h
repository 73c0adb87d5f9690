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

/// The name reports carry for an engine error code; empty for the codes
/// that have none.
const char* DownErrorName(std::int32_t code);

}  // namespace engine
