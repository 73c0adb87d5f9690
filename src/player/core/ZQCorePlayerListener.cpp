/*
 * Forwards engine reports to a weakly held receiver; each call locks the pointer first, which
 * keeps the receiver alive until the forwarded call returns.
 */
#include "player/core/ZQCorePlayerListener.h"

namespace PlimoPlayer {

ZQCorePlayerListener::ZQCorePlayerListener(const std::shared_ptr<ZQCorePlayerListenerProtocol>& delegate)
    : delegate_(delegate) {}

void ZQCorePlayerListener::statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) {
    if (const auto delegate = delegate_.lock()) delegate->playerStatusChanged(msg, ext1, ext2);
}

void ZQCorePlayerListener::messageChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* id) {
    if (const auto delegate = delegate_.lock()) {
        // The cast sign-extends, so a negative code arrives as a huge number: -1 becomes
        // 18446744073709551615.
        delegate->playerMessageChange(static_cast<std::uint64_t>(msg), ext1, ext2, id);
    }
}

void ZQCorePlayerListener::messageChangedWithId(std::int32_t msg, std::int32_t ext1, std::int32_t ext2,
                                                const char* id) {
    messageChanged(msg, ext1, ext2, id);
}

}  // namespace PlimoPlayer
