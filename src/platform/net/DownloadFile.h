#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace plat {

/// The file a download task writes its body into: a new, uniquely named file
/// in a chosen folder, removed when this goes unless someone moved it away.
class DownloadFile {
public:
    /// Nothing when the file cannot be made in `folder`.
    static std::unique_ptr<DownloadFile> create(const std::filesystem::path& folder);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool write(std::string_view bytes);
    /// Flushes and closes; false when a write could not be completed.
    bool close();

private:
    struct FileClose {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    DownloadFile(std::FILE* file, std::filesystem::path path) : file_(file), path_(std::move(path)) {}

    std::unique_ptr<std::FILE, FileClose> file_;
    const std::filesystem::path path_;
};

}  // namespace plat
