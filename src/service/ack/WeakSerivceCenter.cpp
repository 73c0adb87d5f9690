/*
 * Passes an entry on to the weakly held center, if it still exists.
 */
#include "service/ack/WeakSerivceCenter.h"

#include "service/ack/AckServiceCenter.h"

void WeakSerivceCenter::updateAck(const std::shared_ptr<const AckConfigEntity>& entry) {
    if (const auto center = serviceCenter.lock()) center->updateAck(entry);
}
