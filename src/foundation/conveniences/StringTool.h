#pragma once

#include "platform/value/Value.h"

#include <string>
#include <string_view>

class StringTool {
public:
    /// YES for an absent value, a value that is not text, and a text that is
    /// empty once white space and line ends are trimmed from both ends.
    static bool isEmptyStr(const plat::Value& value);

    /// The file name without its parts in "【" … "】": while the text holds
    /// both, the part from the first "【" to the first "】" is removed
    /// wherever it occurs; it stops when that "】" comes before the "【".
    static std::string fileNameByDeleteBracketWithFileName(std::string_view text);
};
