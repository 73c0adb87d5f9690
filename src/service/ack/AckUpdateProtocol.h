#pragma once

#include "service/ack/AckConfigEntity.h"

#include <memory>

/// Told by the host-list service about a service entry it loaded or that changed.
class AckUpdateProtocol {
public:
    virtual ~AckUpdateProtocol() = default;
    virtual void updateAck(const std::shared_ptr<const AckConfigEntity>& entry) = 0;
};
