#pragma once

#include <string>
#include <string_view>

class AckEntity;

/// The cache file's content: compact JSON of "isp", "area", "dicSerVer",
/// "dicSerEntity" (each entry as received), "hostVersion" and
/// "hostListEntity" (each list as received).
std::string ackCacheText(const AckEntity& entity);

/// Takes a cache file's content into the entity: the host lists when both
/// of their objects are non-empty, and the numbers and service entries when
/// both "dicSerVer" and "dicSerEntity" are. Whether it took the service
/// entries; content that is no JSON object changes nothing.
bool readAckCacheText(AckEntity& entity, std::string_view text);
