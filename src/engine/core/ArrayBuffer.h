#pragma once

#include "engine/core/Mutex.h"

#include <memory>

namespace PlimoPlayer {

/// A growable byte FIFO. The unread bytes are data[readPos, writePos).
/// Appending while room remains copies only the new bytes; the unread bytes
/// move to the front only when the tail is too short, and the storage grows
/// to twice the need, so equal writes and reads settle at a fixed capacity.
///
/// Thread contract: every operation holds the buffer's own mutex for its
/// whole duration; any thread may call any operation.
class ArrayBuffer {
public:
    ArrayBuffer() = default;
    ArrayBuffer(const ArrayBuffer&) = delete;
    ArrayBuffer& operator=(const ArrayBuffer&) = delete;

    /// Copies up to `length` unread bytes into `destination` and consumes
    /// them; with a null destination only tells how many it would copy.
    int read(char* destination, int length);
    /// Appends `length` bytes (zeros when `source` is null). Returns
    /// `length`, or 0 when the storage could not grow (nothing is written).
    int write(const char* source, int length);
    /// Grows the storage to at least `length` bytes, keeping the contents.
    void reserve(int length);
    /// Drops every unread byte.
    void reset();
    /// The unread byte count.
    int size();
    int capacity();

private:
    // The caller holds mutex_.
    bool grow(int length);

    std::unique_ptr<char[]> data_;
    int readPos_ = 0;
    int writePos_ = 0;
    int capacity_ = 0;
    Mutex mutex_;
};

}  // namespace PlimoPlayer
