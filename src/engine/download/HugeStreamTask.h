#pragma once

#include <cstdint>

namespace engine {

/// What a download task offers the jobs of its huge stream's events. Every
/// operation runs on an engine worker under the engine lock.
class HugeStreamTask {
public:
    /// A reader needs the part's stream: start or hand over its slice.
    virtual void HandPartStream(std::int32_t partIndex) = 0;
    /// A reader read (or wants to read) at `offset` of the whole file in the
    /// part; `nearEnd` when it is close to the end of a complete part.
    virtual void OnHugeRead(std::int32_t partIndex, std::int64_t offset, bool nearEnd) = 0;
    virtual void SetReadRange(std::int64_t offset, std::int64_t length) = 0;
    virtual void ChangeReadRange(bool add, std::int64_t offset, std::int64_t length) = 0;

protected:
    ~HugeStreamTask() = default;
};

}  // namespace engine
