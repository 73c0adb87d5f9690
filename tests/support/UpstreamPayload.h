#pragma once

#include <cstddef>
#include <string>

namespace test {

/// The bytes `count` long from offset `from` of a body that
/// tests/engine/net/http_upstream.py serves: its pattern repeats every 251
/// bytes, so any cut or shifted range shows.
inline std::string upstreamPayload(std::size_t from, std::size_t count) {
    std::string bytes;
    bytes.reserve(count);
    for (std::size_t i = from; i < from + count; ++i) bytes.push_back(static_cast<char>(i % 251));
    return bytes;
}

}  // namespace test
