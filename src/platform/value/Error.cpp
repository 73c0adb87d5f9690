/*
 * Finds an error's readable message in its user information, giving nothing unless the entry is
 * text.
 */
#include "platform/value/Error.h"

namespace plat {

std::optional<std::string> Error::localizedDescription() const {
    const Value& message = userInfo_[kLocalizedDescriptionKey];
    if (!message.isString()) return std::nullopt;
    return message.stringRef();
}

}  // namespace plat
