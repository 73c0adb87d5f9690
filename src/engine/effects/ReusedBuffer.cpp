/*
 * Keeps one heap block behind all operations: `reserve` alone decides whether to replace it, and
 * `zeroFill` and `assign` write into what it returns.
 */
#include "engine/effects/ReusedBuffer.h"

#include <cstring>
#include <new>

namespace PlimoPlayer {

void ReusedBuffer::release() {
    data_.reset();
    size_ = 0;
}

char* ReusedBuffer::reserve(int len) {
    if (size_ < len) {
        // Freed before the new allocation, so the two blocks never coexist and a failure leaves
        // size 0.
        release();
        data_.reset(new (std::nothrow) char[len]);
        if (data_) size_ = len;
    }
    return data_.get();
}

char* ReusedBuffer::zeroFill(int len) {
    if (reserve(len) != nullptr) std::memset(data_.get(), 0, size_);
    return data_.get();
}

char* ReusedBuffer::assign(const char* src, int len) {
    if (reserve(len) != nullptr && len > 0) {
        if (src != nullptr) {
            std::memcpy(data_.get(), src, len);
        } else {
            std::memset(data_.get(), 0, len);
        }
    }
    return data_.get();
}

}  // namespace PlimoPlayer
