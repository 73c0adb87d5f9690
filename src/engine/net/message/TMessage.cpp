/*
 * Builds a bounds-checked view over owned message bytes; Assign copies its input and leaves the
 * range check to Adopt.
 */
#include "engine/net/message/TMessage.h"

#include <utility>

namespace communicate {

bool TMessage::Assign(const std::uint8_t* bytes, std::int32_t length, std::int32_t offset, std::int32_t count) {
    // A null source only empties the view; a negative length is refused.
    if (!bytes || length < 0) {
        Adopt({}, 0, 0);
        return !bytes;
    }
    return Adopt(std::vector<std::uint8_t>(bytes, bytes + length), offset, count);
}

bool TMessage::Adopt(std::vector<std::uint8_t> bytes, std::int32_t offset, std::int32_t count) {
    // Cleared before the check, so a refused range leaves an empty view, not the previous message.
    copy_.clear();
    offset_ = 0;
    remaining_ = 0;
    // Widened to 64 bits so that two large positive values cannot overflow the sum.
    if (offset < 0 || count < 0 || std::int64_t{offset} + count > static_cast<std::int64_t>(bytes.size())) return false;
    copy_ = std::move(bytes);
    offset_ = offset;
    remaining_ = count;
    return true;
}

}  // namespace communicate
