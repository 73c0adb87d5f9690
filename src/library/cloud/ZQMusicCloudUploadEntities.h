#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// An open multipart upload session as the service described it. Each text
/// is none when the service left it out.
struct ZQMusicCloudUploadInitEntity {
    /// The host that takes the parts, the part query and the complete request.
    std::optional<std::string> uploadHostUrl;
    std::optional<std::string> uploadID;
    std::optional<std::string> bucketName;
    /// Lower case. A non-empty name means the service holds the file already.
    std::optional<std::string> fileName;
    /// The file hash: the service's, or the task's for a session rebuilt
    /// from a resume record.
    std::optional<std::string> hashString;
};

/// How far the service holds a file.
struct ZQMusicCloudUploadProgressEntity {
    /// The last part the service holds.
    std::int64_t partnumber = 0;
    /// Bytes the service holds.
    std::uint64_t totalUploadedLength = 0;
};

/// The service's word that a file is complete.
struct ZQMusicCloudUploadFinishEntity {
    std::int64_t partnumber = 0;
    /// Lower case.
    std::optional<std::string> fileName;
    std::optional<std::string> bucketName;
    /// Without double quotes.
    std::optional<std::string> etagString;
};
