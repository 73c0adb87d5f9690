/*
 * Keeps unread bytes between two positions in one block, under one mutex. Reads advance the first
 * position and writes the second; space before the first is reclaimed only when a write does not
 * fit at the tail.
 */
#include "engine/core/ArrayBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace PlimoPlayer {

int ArrayBuffer::read(char* destination, int length) {
    AutoMutex lock(&mutex_);
    const int count = std::max(0, std::min(length, writePos_ - readPos_));
    if (destination != nullptr && count > 0) {
        std::memcpy(destination, data_.get() + readPos_, count);
        readPos_ += count;
    }
    return count;
}

int ArrayBuffer::write(const char* source, int length) {
    AutoMutex lock(&mutex_);
    if (length <= 0) return 0;
    // With capacity 10, positions 6 and 9 and length 5, the 3 unread bytes move to the front and 8
    // fit without growth. With length 9 the need is 12, so the storage grows to 24.
    if (static_cast<long long>(writePos_) + length > capacity_) {
        const int unread = writePos_ - readPos_;
        if (unread > 0 && readPos_ > 0) std::memmove(data_.get(), data_.get() + readPos_, unread);
        readPos_ = 0;
        writePos_ = unread;
        const long long needed = static_cast<long long>(writePos_) + length;
        if (needed > capacity_ && (needed * 2 > INT_MAX || !grow(static_cast<int>(needed * 2)))) return 0;
    }
    if (source != nullptr) {
        std::memcpy(data_.get() + writePos_, source, length);
    } else {
        std::memset(data_.get() + writePos_, 0, length);
    }
    writePos_ += length;
    return length;
}

void ArrayBuffer::reserve(int length) {
    AutoMutex lock(&mutex_);
    if (length > capacity_) grow(length);
}

void ArrayBuffer::reset() {
    AutoMutex lock(&mutex_);
    readPos_ = 0;
    writePos_ = 0;
}

int ArrayBuffer::size() {
    AutoMutex lock(&mutex_);
    return writePos_ - readPos_;
}

int ArrayBuffer::capacity() {
    AutoMutex lock(&mutex_);
    return capacity_;
}

// Copies from offset 0, bytes already read included, so both positions stay valid; on failure the
// old storage remains.
bool ArrayBuffer::grow(int length) {
    std::unique_ptr<char[]> storage(new (std::nothrow) char[length]);
    if (!storage) return false;
    if (writePos_ > 0) std::memcpy(storage.get(), data_.get(), writePos_);
    data_ = std::move(storage);
    capacity_ = length;
    return true;
}

}  // namespace PlimoPlayer
