#pragma once

#include "platform/value/Value.h"

#include <string_view>

namespace test {

/// A host list as the service sends it: one alias for one key.
inline const plat::Value kHostList{{"host_key", "api.example.test"},
                                   {"version", 3},
                                   {"url_hosts", plat::Array{plat::Value{{"url_host", "alias.example.test"}}}}};

inline plat::Bytes bytesOf(std::string_view text) { return plat::Bytes(text.begin(), text.end()); }

}  // namespace test
