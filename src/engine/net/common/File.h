#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace common {

/// A buffered file handle with 64-bit positions. Transfers go to the C
/// library in calls of at most 64 KiB.
///
/// Thread contract: used by one thread at a time; not locked.
class File {
public:
    /// Opens at once: read-only gives "rb"; otherwise `truncate` gives "wb+",
    /// else "rb+", which is retried as "wb+" so that an update open creates a
    /// missing file. Test `IsOpen` for success.
    File(const std::string& path, bool readOnly, bool truncate);

    bool IsOpen() const { return stream_ != nullptr; }
    bool IsReadOnly() const { return readOnly_; }
    void Close();
    /// True when a stream is held and its error indicator is set.
    bool HasError() const;
    /// The file's length, or -1 when it cannot be measured.
    std::int64_t GetSize();
    /// Bytes moved; fewer than asked at the end of the file or on an error.
    std::int32_t Read(void* buffer, std::int32_t length);
    std::int32_t Write(const void* data, std::int32_t length);
    /// `origin` 0 start, 1 current, 2 end. The new position or -1.
    std::int64_t Seek(std::int64_t offset, int origin);
    std::int64_t Tell();
    std::int64_t SeekTo(std::int64_t offset);
    /// True when the stream's buffers were written out.
    bool Flush();
    /// `Flush`, then asks the system to put the file's data on the disk.
    bool Sync();
    /// Sets the file's length; buffered writes go out first so that they
    /// cannot extend the file again afterwards.
    bool Truncate(std::int64_t length);

private:
    struct Closer {
        void operator()(std::FILE* stream) const { std::fclose(stream); }
    };

    std::unique_ptr<std::FILE, Closer> stream_;
    bool readOnly_;
};

}  // namespace common
