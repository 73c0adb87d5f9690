/*
 * Drops the entry silently when the center is gone, else forwards it.
 */
#include "service/ack/WeakServiceCenter.h"

#include "service/ack/AckServiceCenter.h"

void WeakServiceCenter::updateAck(const std::shared_ptr<const AckConfigEntity>& entry) {
    if (const auto center = serviceCenter.lock()) center->updateAck(entry);
}
