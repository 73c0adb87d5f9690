#pragma once

#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/net/common/File.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

/// Hands a finished download over to its target path: a plain rename when the
/// source is a file and the target is free, otherwise a copy in steps of at
/// most 64 KiB into "<target folder>/.zqtempd.N" that takes the target name
/// by a rename at the end. Nothing ever shows under the target name before
/// it is complete, and no rename replaces a file that is already there (the
/// code is then 30).
///
/// Codes: 30 target exists, 31 source cannot be opened, 32 source cannot be
/// read, 33 target cannot be created, 34 target cannot be written; with each
/// comes the system error number and a path text ("huge://" for an
/// incomplete stream source).
///
/// Thread contract: one owner (a download task, under the engine lock) uses
/// it from one thread at a time. Only the temporary-name counter is shared
/// between copiers, and it is atomic.
class FileCopier {
public:
    FileCopier(std::string sourcePath, std::string targetPath);
    /// Takes a reference of its own on `source`.
    FileCopier(NetStreamObject* source, std::string targetPath);
    ~FileCopier() { Cancel(); }
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    bool Matches(const std::string& targetPath) const { return targetPath == targetPath_; }
    /// Moves a file source to a free target; false when it did not.
    bool TryRename();
    /// Opens the source and creates the temporary file.
    bool Start(std::int32_t& code, std::int32_t& systemError, std::string& pathText);
    /// Copies one piece: 0 in progress, 1 done (renamed, callback run), -1
    /// failed (cancelled: the temporary file is deleted).
    std::int32_t Step(std::int32_t& code, std::int32_t& systemError, std::string& pathText);
    /// Closes everything and deletes the temporary file.
    void Cancel();
    /// Runs once the target holds the copy.
    void SetCompletionCallback(std::function<void()> callback) { completion_ = std::move(callback); }

private:
    std::int32_t Finish(std::int32_t& code, std::int32_t& systemError, std::string& pathText);
    /// Fills the outs, cancels, and gives -1.
    std::int32_t Fail(std::int32_t failure, int error, const std::string& path, std::int32_t& code,
                      std::int32_t& systemError, std::string& pathText);

    const std::string sourcePath_;
    const std::string targetPath_;
    std::string temporaryPath_;
    std::optional<common::File> sourceFile_;
    StreamAutoPtr<NetStreamObject> sourceStream_;
    std::optional<common::File> temporaryFile_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t copied_ = 0;
    std::function<void()> completion_;
};

}  // namespace engine
