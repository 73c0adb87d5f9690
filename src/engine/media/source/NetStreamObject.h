#pragma once

#include <cstdint>

namespace PlimoPlayer {

class NetStreamObject;

/// Told when a download-engine stream's data becomes valid or its state
/// changes (offset 0 and size 0 for a plain state change).
///
/// Called on the download engine's threads with the stream's observer lock
/// held: return quickly and never add or remove observers from here.
class NetStreamObserver {
public:
    virtual void onData(NetStreamObject* stream, std::int64_t offset, std::int64_t size) = 0;

protected:
    ~NetStreamObserver() = default;
};

/// What the media engine needs of a download-engine stream: a file that may
/// still be filling, read at offsets. The download side implements it; the
/// media engine never links the download engine itself.
///
/// Thread contract: every operation may be called from any thread and never
/// blocks; an implementation takes its own locks.
class NetStreamObject {
public:
    NetStreamObject(const NetStreamObject&) = delete;
    NetStreamObject& operator=(const NetStreamObject&) = delete;

    /// The new count; the stream starts with one reference, its creator's.
    virtual std::uint32_t AddRef() = 0;
    /// The new count; at 0 the stream is gone when this returns.
    virtual std::uint32_t Release() = 0;
    /// 0 downloading, 1 every byte present (a local file: open), otherwise an
    /// error: negative, or 2 and above (2 stopped by the owner).
    virtual int GetStatus() = 0;
    /// Contiguous bytes present from `offset`; 0 when the byte there is not.
    virtual std::int64_t GetValidLength(std::int64_t offset) = 0;
    /// Copies min(length, valid bytes at offset); 0 when none; -1 when the
    /// cache file cannot be read.
    virtual int Read(void* buffer, int length, std::int64_t offset) = 0;
    /// The total size; 0 or below while unknown.
    virtual std::int64_t GetSize() = 0;
    /// Asks the download to fetch from `offset` first (length -1: to the end).
    virtual void Request(std::int64_t offset, int length) = 0;
    /// Adds the observer unless it is registered.
    virtual void AddObserver(NetStreamObserver* observer) = 0;
    /// Once this returns the observer is not called any more.
    virtual void RemoveObserver(NetStreamObserver* observer) = 0;
    /// True for a stream the download engine feeds, false for a local file.
    virtual bool IsOnline() = 0;
    /// The last download error code, 0 when none.
    virtual int GetErrorCode() = 0;

protected:
    NetStreamObject() = default;
    virtual ~NetStreamObject() = default;
};

}  // namespace PlimoPlayer
