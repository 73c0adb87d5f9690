#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

/// The intrusive reference count of the engine's cache streams. A new stream
/// starts with one reference, owned by its creator; the release that reaches
/// zero deletes the stream. Counting is atomic and safe from any thread.
class StreamBase {
public:
    StreamBase(const StreamBase&) = delete;
    StreamBase& operator=(const StreamBase&) = delete;

    /// The new count.
    virtual std::uint32_t AddRef() { return refs_.fetch_add(1) + 1; }
    /// The new count; at zero the stream is gone when this returns.
    virtual std::uint32_t Release() {
        const std::uint32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    StreamBase() = default;
    virtual ~StreamBase() = default;

private:
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace engine
