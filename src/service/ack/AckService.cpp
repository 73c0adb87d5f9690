/*
 * Follows the duration of the entries it is given with one repeating timer, replaced at each
 * accepted change.
 */
#include "service/ack/AckService.h"

#include "service/ack/AckEntity.h"

AckService::AckService() : dicSerVer(AckEntity().dicSerVer) {}

AckService::~AckService() {
    if (timerUpdate) timerUpdate->invalidate();
}

void AckService::updateAck(const std::shared_ptr<const AckConfigEntity>& entry) {
    // From the initial 600, an entry of 9 or of 600 is ignored, while 10 is taken.
    if (!entry || entry->duration < kMinimumDuration || entry->duration == duration) return;
    duration = entry->duration;
    if (timerUpdate) timerUpdate->invalidate();
    timerUpdate = plat::RunLoopTimer::scheduled(plat::fromSeconds(static_cast<double>(duration)), true,
                                                [](plat::RunLoopTimer&) {});
}
