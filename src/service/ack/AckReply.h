#pragma once

#include "platform/value/Value.h"

#include <cstdint>

class AckEntity;

/// Takes a host-list server's reply body into the entity: "isp" and "area",
/// then the service entries of "data" and the host lists of
/// "url_host_map", each Base64 text scrambled with the request's random
/// number. Answers 0, or -2 for a body that is no JSON object, a "status"
/// other than 1, a payload that does not decode, or one that decodes to
/// JSON other than an array; after -2 the entity is as it was. A payload
/// that is no JSON at all leaves its part as it was and still gives 0.
int applyAckReply(AckEntity& entity, const plat::Bytes& body, std::int32_t randomNumber);
