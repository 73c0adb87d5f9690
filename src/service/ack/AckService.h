#pragma once

#include "platform/runloop/RunLoopTimer.h"
#include "platform/value/Value.h"
#include "service/ack/AckConfigEntity.h"
#include "service/ack/AckHostListEntity.h"
#include "service/ack/AckUpdateProtocol.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

/// A host-list handler that only keeps a refresh period: a new "duration" of
/// at least 10 s restarts its repeating timer, whose action does nothing.
/// Nothing in the program creates one.
/// Thread contract: one thread, with a run loop for the timer.
class AckService final : public AckUpdateProtocol {
public:
    static constexpr std::int64_t kMinimumDuration = 10;

    AckService();
    ~AckService() override;
    AckService(const AckService&) = delete;
    AckService& operator=(const AckService&) = delete;

    void updateAck(const std::shared_ptr<const AckConfigEntity>& entry) override;

    std::int64_t duration = 600;
    std::shared_ptr<plat::RunLoopTimer> timerUpdate;
    std::int64_t intervalNow = 0;
    std::int64_t isp = 0;
    std::int64_t area = 0;
    plat::Dictionary dicSerVer;
    std::map<std::string, std::shared_ptr<const AckConfigEntity>> dicSerEntity;
    plat::Dictionary hostVersionDictionary;
    std::map<std::string, std::shared_ptr<const AckHostListEntity>> hostListEntityDictionary;
};
