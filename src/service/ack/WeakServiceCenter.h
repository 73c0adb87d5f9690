#pragma once

#include "service/ack/AckUpdateProtocol.h"

#include <memory>

class AckServiceCenter;

/// Service 10000's handler: passes the entry on to the host-list service
/// while it exists, so the service can sit in its own handler table
/// without keeping itself alive.
/// Thread contract: as AckServiceCenter::updateAck.
class WeakServiceCenter final : public AckUpdateProtocol {
public:
    explicit WeakServiceCenter(std::weak_ptr<AckServiceCenter> center) : serviceCenter(std::move(center)) {}
    void updateAck(const std::shared_ptr<const AckConfigEntity>& entry) override;

private:
    const std::weak_ptr<AckServiceCenter> serviceCenter;
};
