#pragma once

#include <cstdint>

namespace engine {

/// Where a download counts bytes that arrived outside its own write path; a
/// slice child hands its bytes to its parent through it.
class IRecvBytes {
public:
    virtual void AddBytes(std::int64_t bytes) = 0;

protected:
    ~IRecvBytes() = default;
};

}  // namespace engine
