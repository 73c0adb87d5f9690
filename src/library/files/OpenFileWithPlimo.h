#pragma once

#include "platform/value/Value.h"

#include <optional>
#include <string_view>

/// The document class declared for the audio types the application opens.
/// Opening goes through the application delegate, so a document holds no
/// data and writes none.
class OpenFileWithPlimo {
public:
    void windowControllerDidLoadNib() {}
    std::optional<plat::Bytes> dataOfType(std::string_view /*typeName*/) const { return std::nullopt; }
};
