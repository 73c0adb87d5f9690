#include "engine/net/message/TMessage.h"

namespace communicate {

bool TMessage::Assign(const std::uint8_t* bytes, std::int32_t length, std::int32_t offset, std::int32_t count) {
    copy_.clear();
    offset_ = 0;
    remaining_ = 0;
    if (!bytes) return true;
    if (length < 0 || offset < 0 || count < 0 || std::int64_t{offset} + count > length) return false;
    copy_.assign(bytes, bytes + length);
    offset_ = offset;
    remaining_ = count;
    return true;
}

}  // namespace communicate
