/*
 * Packs each stream event into a lambda and gives it to `Post`, which queues it for the task.
 * Arguments are captured by value because the job may run after the reader's call has returned.
 */
#include "engine/download/HugeStreamHelper.h"

namespace engine {

void HugeStreamHelper::RequestPartStream(std::int32_t partIndex) {
    Post([partIndex](HugeStreamTask& task) { task.HandPartStream(partIndex); });
}

void HugeStreamHelper::OnRead(std::int32_t partIndex, std::int64_t offset, bool nearEnd) {
    Post([partIndex, offset, nearEnd](HugeStreamTask& task) { task.OnHugeRead(partIndex, offset, nearEnd); });
}

void HugeStreamHelper::OnSeek(std::int32_t partIndex, std::int64_t offset) {
    Post([partIndex, offset](HugeStreamTask& task) { task.OnHugeRead(partIndex, offset, false); });
}

void HugeStreamHelper::OnReadRange(std::int64_t offset, std::int64_t length) {
    Post([offset, length](HugeStreamTask& task) { task.SetReadRange(offset, length); });
}

void HugeStreamHelper::OnAddReadRange(std::int64_t offset, std::int64_t length) {
    // Adding and removing share one task operation, told apart by the first argument;
    // `SetReadRange` above is a separate operation.
    Post([offset, length](HugeStreamTask& task) { task.ChangeReadRange(true, offset, length); });
}

void HugeStreamHelper::OnRemoveReadRange(std::int64_t offset, std::int64_t length) {
    Post([offset, length](HugeStreamTask& task) { task.ChangeReadRange(false, offset, length); });
}

}  // namespace engine
