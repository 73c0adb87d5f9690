/*
 * Moves a finished download to its target path, by a direct rename or by a stepwise copy through a
 * hidden temporary file. For a copy, Start opens both ends, repeated Step calls each move one
 * piece, and the step that finds no more data runs Finish, which syncs and renames. Errors in Step
 * and Finish go through Fail and from there to Cancel, which removes the temporary file as long as
 * it is still open. The copier owns that file from Start until Finish closes it.
 */
#include "engine/download/stream/FileCopier.h"

#include "engine/download/stream/DownErrorCode.h"
#include "engine/download/stream/ResourcePrefix.h"
#include "engine/net/common/FileSystem.h"
#include "platform/files/RenameNoReplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace engine {

namespace {

constexpr std::int32_t kPiece = 65536;

// Shared by all copiers in the process, so two that write into one folder at the same time get
// different temporary names.
std::atomic<std::uint32_t> temporaryCounter{0};

std::string TemporaryPathFor(const std::string& target) {
    // The temporary file sits beside the target so that the final rename stays within one folder:
    // "/music/a.mp3" gives "/music/.zqtempd.1" for the first copy. A target without a slash gives
    // a bare relative name.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + ".zqtempd." + std::to_string(temporaryCounter.fetch_add(1) + 1);
}

/// The target's folder comes with the first file stored in it, not before:
/// a folder in the user's home that stays empty is clutter. A failure shows
/// when the file is written there.
void CreateFolderOf(const std::string& target) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);
}

}  // namespace

FileCopier::FileCopier(std::string sourcePath, std::string targetPath)
    : sourcePath_(std::move(sourcePath)), targetPath_(std::move(targetPath)) {}

FileCopier::FileCopier(NetStreamObject* source, std::string targetPath)
    : targetPath_(std::move(targetPath)), sourceStream_(source) {}

bool FileCopier::TryRename() {
    if (sourceStream_ || common::PathExists(targetPath_)) return false;
    // Checked before the folder is made, so a source that cannot be opened leaves no new folder
    // behind.
    if (!common::File(sourcePath_, true, false).IsOpen()) return false;
    CreateFolderOf(targetPath_);
    return !plat::renameNoReplace(sourcePath_, targetPath_);
}

bool FileCopier::Start(std::int32_t& code, std::int32_t& systemError, std::string& pathText) {
    // An early answer that saves a useless copy. The target can still appear while the copy runs,
    // so the rename in Finish decides again.
    if (common::PathExists(targetPath_)) {
        code = DOWN_TARGET_FILE_ALREADY_EXISTS;
        systemError = EEXIST;
        pathText = targetPath_;
        return false;
    }
    temporaryPath_ = TemporaryPathFor(targetPath_);
    CreateFolderOf(targetPath_);
    if (sourceStream_) {
        if (sourceStream_->GetState() != 1) {
            code = DOWN_CANT_OPEN_SOURCE_FILE;
            systemError = 0;
            pathText = kHugeResourcePrefix;
            return false;
        }
    } else {
        sourceFile_.emplace(sourcePath_, true, false);
        if (!sourceFile_->IsOpen()) {
            code = DOWN_CANT_OPEN_SOURCE_FILE;
            // Taken before the reset, because closing a file may change errno.
            systemError = errno;
            pathText = sourcePath_;
            sourceFile_.reset();
            return false;
        }
    }
    temporaryFile_.emplace(temporaryPath_, false, true);
    if (!temporaryFile_->IsOpen()) {
        systemError = errno;
        // Emptied before Cancel so that Cancel skips its delete: a file under this name that could
        // not be opened here is not this copier's to remove.
        temporaryFile_.reset();
        Cancel();
        code = DOWN_CANT_CREATE_TARGET_FILE;
        pathText = temporaryPath_;
        return false;
    }
    buffer_.resize(kPiece);
    copied_ = 0;
    return true;
}

std::int32_t FileCopier::Step(std::int32_t& code, std::int32_t& systemError, std::string& pathText) {
    // Covers a Step before Start, after Cancel, and after the copy has finished or failed, since
    // each of these leaves no temporary file open.
    if (!temporaryFile_) return Fail(DOWN_CANT_CREATE_TARGET_FILE, 0, temporaryPath_, code, systemError, pathText);
    std::int32_t count = 0;
    if (sourceStream_) {
        // A stream has no end mark, so the end comes from its size: 150000 bytes go as 65536,
        // 65536 and 18928, and the fourth step finds nothing left and finishes.
        const std::int64_t left = sourceStream_->GetFileSize() - copied_;
        if (left <= 0) return Finish(code, systemError, pathText);
        count = sourceStream_->Read(buffer_.data(), static_cast<std::int32_t>(std::min<std::int64_t>(left, kPiece)),
                                    copied_);
        if (count <= 0) return Fail(DOWN_CANT_READ_SOURCE_FILE, 0, sourcePath_, code, systemError, pathText);
    } else {
        count = sourceFile_->Read(buffer_.data(), kPiece);
        // A count of 0 means either the end of the file or a failed read, and only HasError tells
        // them apart.
        if (count == 0) {
            if (!sourceFile_->HasError()) return Finish(code, systemError, pathText);
            return Fail(DOWN_CANT_READ_SOURCE_FILE, errno, sourcePath_, code, systemError, pathText);
        }
    }
    if (temporaryFile_->Write(buffer_.data(), count) != count) {
        return Fail(DOWN_CANT_WRITE_TARGET_FILE, errno, temporaryPath_, code, systemError, pathText);
    }
    // Advanced only after the whole piece is written. It is the next read offset for a stream
    // source, while a file source keeps its own position.
    copied_ += count;
    return 0;
}

std::int32_t FileCopier::Finish(std::int32_t& code, std::int32_t& systemError, std::string& pathText) {
    // The copy must be on the disk before it takes the target name, or a
    // power cut could leave an empty file under it.
    if (!temporaryFile_->Sync()) {
        return Fail(DOWN_CANT_WRITE_TARGET_FILE, errno, temporaryPath_, code, systemError, pathText);
    }
    // Closed before the rename. From here on Cancel no longer sees a temporary file, which is why
    // a failed rename deletes it explicitly below.
    temporaryFile_.reset();
    sourceFile_.reset();
    sourceStream_.reset();
    const int error = plat::renameNoReplace(temporaryPath_, targetPath_).value();
    if (error != 0) {
        common::DeleteFile(temporaryPath_);
        const bool exists = error == EEXIST || common::PathExists(targetPath_);
        return Fail(exists ? DOWN_TARGET_FILE_ALREADY_EXISTS : DOWN_CANT_CREATE_TARGET_FILE, error, temporaryPath_,
                    code, systemError, pathText);
    }
    if (completion_) completion_();
    return 1;
}

std::int32_t FileCopier::Fail(std::int32_t failure, int error, const std::string& path, std::int32_t& code,
                              std::int32_t& systemError, std::string& pathText) {
    // The error number arrives by value, so the closing and deleting done by Cancel cannot disturb
    // what the caller is told.
    code = failure;
    systemError = error;
    pathText = path;
    Cancel();
    return -1;
}

// Can be repeated without effect and also runs from the destructor. After a successful Finish
// there is no open temporary file, so the target is left alone.
void FileCopier::Cancel() {
    if (temporaryFile_) {
        temporaryFile_.reset();
        common::DeleteFile(temporaryPath_);
    }
    sourceFile_.reset();
    sourceStream_.reset();
    copied_ = 0;
}

}  // namespace engine
