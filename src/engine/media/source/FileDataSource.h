#pragma once

#include "engine/media/source/DataSource.h"
#include "platform/files/FileDescriptor.h"

#include <optional>

namespace PlimoPlayer {

/// Reads a local file.
class FileDataSource : public DataSource {
public:
    explicit FileDataSource(const char* path);

    /// 0, or minus errno when the file cannot be opened read-only.
    int open() override;
    /// One read of the file: the count, 0 at its end, -1 on error.
    int read(std::uint8_t* buffer, int length) override;
    /// Whence 0 refuses an offset beyond the size with -1; `kSeekSize`
    /// answers the size; other whence values go to the file system
    /// (the new offset, or minus errno).
    std::int64_t seek(std::int64_t offset, int whence) override;
    bool isSeekable() const override { return true; }
    int close() override;
    int getType() const override { return kFile; }

private:
    std::optional<plat::FileDescriptor> file_;
    std::int64_t size_ = 0;
};

}  // namespace PlimoPlayer
