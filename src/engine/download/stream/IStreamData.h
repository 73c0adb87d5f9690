#pragma once

#include <cstdint>

namespace engine {

class NetStreamBase;

/// Observer of a cache stream's data.
class IStreamData {
public:
    /// The stream's data changed in [offset, offset + size); 0 and 0 mean that
    /// something changed and the reader should look again. Called on the
    /// thread that made the change or on an engine worker, with the stream's
    /// observer lock held: return quickly (signal a condition) and never add
    /// or remove observers of the same stream from here.
    virtual void OnDataValid(NetStreamBase* stream, std::int64_t offset, std::int64_t size) = 0;

protected:
    ~IStreamData() = default;
};

}  // namespace engine
