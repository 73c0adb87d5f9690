#pragma once

#include <utility>

namespace engine {

/// Holds one reference of an intrusively counted stream: taking a stream
/// adds a reference, letting go releases it; an empty holder stands for no
/// stream. Thread contract: one holder is used by one thread at a time; the
/// stream it holds may be shared freely.
template <class T>
class StreamAutoPtr {
public:
    StreamAutoPtr() = default;
    /// Takes a reference of its own.
    explicit StreamAutoPtr(T* stream) : stream_(stream) {
        if (stream_) stream_->AddRef();
    }
    /// Takes over a reference the caller already owns (a new stream's first).
    static StreamAutoPtr Adopt(T* stream) {
        StreamAutoPtr holder;
        holder.stream_ = stream;
        return holder;
    }
    StreamAutoPtr(const StreamAutoPtr& other) : StreamAutoPtr(other.stream_) {}
    StreamAutoPtr(StreamAutoPtr&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
    StreamAutoPtr& operator=(StreamAutoPtr other) noexcept {
        std::swap(stream_, other.stream_);
        return *this;
    }
    ~StreamAutoPtr() { reset(); }

    void reset() {
        if (T* stream = std::exchange(stream_, nullptr)) stream->Release();
    }
    /// Gives up the reference without releasing it: the caller owns it now.
    [[nodiscard]] T* release() { return std::exchange(stream_, nullptr); }
    T* get() const { return stream_; }
    T* operator->() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    T* stream_ = nullptr;
};

}  // namespace engine
