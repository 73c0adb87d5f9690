#pragma once

#include "platform/files/AtomicFile.h"
#include "platform/value/Json.h"
#include "platform/value/Value.h"

#include <filesystem>
#include <string>
#include <vector>

namespace test {

/// The requests a test server logged so far in `file`, one JSON object a
/// line; a line that does not parse reads as an empty value.
inline std::vector<plat::Value> readRequestLog(const std::filesystem::path& file) {
    std::vector<plat::Value> logged;
    const std::string text = plat::readWholeFile(file).value_or("");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        logged.push_back(plat::json::parse(text.substr(start, end - start)).value_or(plat::Value()));
    }
    return logged;
}

}  // namespace test
