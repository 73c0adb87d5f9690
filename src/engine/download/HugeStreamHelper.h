#pragma once

#include "engine/download/EngineLock.h"
#include "engine/download/HugeStreamTask.h"
#include "engine/download/TaskJob.h"
#include "engine/download/stream/HugeObserver.h"

#include <memory>

namespace engine {

/// A download task's observer of its huge stream: each event becomes a task
/// job, so readers never wait for the engine lock and an event for a task
/// that is gone does nothing. A seek is a read that is not near the end.
///
/// Thread contract: called on readers' threads and the owner's; only posts.
/// The pool and the lock are the engine's and outlive the helper.
class HugeStreamHelper final : public stream_helper::HugeObserver {
public:
    HugeStreamHelper(TaskPool& pool, EngineLock& lock, std::weak_ptr<HugeStreamTask> task)
        : pool_(pool), lock_(lock), task_(std::move(task)) {}

    void RequestPartStream(std::int32_t partIndex) override;
    void OnRead(std::int32_t partIndex, std::int64_t offset, bool nearEnd) override;
    void OnSeek(std::int32_t partIndex, std::int64_t offset) override;
    void OnReadRange(std::int64_t offset, std::int64_t length) override;
    void OnAddReadRange(std::int64_t offset, std::int64_t length) override;
    void OnRemoveReadRange(std::int64_t offset, std::int64_t length) override;

private:
    template <class Operation>
    void Post(Operation operation) {
        PostTaskJob(pool_, lock_, task_, std::move(operation));
    }

    TaskPool& pool_;
    EngineLock& lock_;
    const std::weak_ptr<HugeStreamTask> task_;
};

}  // namespace engine
