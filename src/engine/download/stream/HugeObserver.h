#pragma once

#include <cstdint>

namespace engine::stream_helper {

/// The owner's view of a huge stream's readers. Part indexes are positions
/// in the huge stream's part list; offsets are in the whole file.
///
/// Thread contract: called on readers' threads and the owner's, with the huge
/// stream's part lock held: an implementation must return quickly and must
/// not call back into the huge stream.
class HugeObserver {
public:
    virtual ~HugeObserver() = default;

    virtual void RequestPartStream(std::int32_t partIndex) = 0;
    virtual void OnRead(std::int32_t partIndex, std::int64_t offset, bool nearEnd) = 0;
    /// A reader found nothing at `offset` and may have jumped there.
    virtual void OnSeek(std::int32_t partIndex, std::int64_t offset) = 0;
    virtual void OnReadRange(std::int64_t offset, std::int64_t length) = 0;
    virtual void OnAddReadRange(std::int64_t offset, std::int64_t length) = 0;
    virtual void OnRemoveReadRange(std::int64_t offset, std::int64_t length) = 0;
};

}  // namespace engine::stream_helper
