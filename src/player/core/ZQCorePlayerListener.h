#pragma once

#include "engine/record/Listener.h"
#include "player/core/ZQCorePlayerListenerProtocol.h"

#include <memory>

namespace PlimoPlayer {

/// Carries a play controller's reports to an interface object. The object
/// is held weakly: its owner usually owns this listener too, and reports
/// for an object that is gone are dropped.
///
/// Thread contract: called on the engine's threads; it only forwards.
class ZQCorePlayerListener final : public Listener {
public:
    explicit ZQCorePlayerListener(const std::shared_ptr<ZQCorePlayerListenerProtocol>& delegate);

    void statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) override;
    void messageChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* id) override;
    void messageChangedWithId(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* id) override;

private:
    const std::weak_ptr<ZQCorePlayerListenerProtocol> delegate_;
};

}  // namespace PlimoPlayer
