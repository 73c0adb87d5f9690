#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace applog {

/// A file of a fixed size mapped shared into memory, so that what is written
/// there reaches the file even when the process dies. Unmapped when it goes.
class MappedFile {
public:
    /// Creates the file when missing, sizes it and reserves its blocks on
    /// disk; nothing when it cannot be opened, reserved or mapped.
    static std::optional<MappedFile> open(const std::filesystem::path& path, std::size_t size);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    MappedFile(char* data, std::size_t size) : data_(data), size_(size) {}
    void unmap();

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace applog
