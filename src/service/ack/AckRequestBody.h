#pragma once

#include <cstdint>
#include <string>

class AckEntity;

/// The form body of a host-list request: "appid", "area", "c", "clienttime",
/// "clientver", "isp", "key", "mid", "p", "plats" and "url_host_map", in
/// that order, values percent-encoded. "p" carries the random number's
/// decimal text, scrambled with its own CRC register, which "c" carries.
std::string ackRequestBody(const AckEntity& entity, std::int32_t randomNumber, std::int64_t clientTime);
