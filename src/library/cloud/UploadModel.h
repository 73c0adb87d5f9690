#pragma once

#include <optional>
#include <string>

/// The resume record of an open upload session, one per file hash. The
/// authorisation is a secret: it stays in the database file (readable by
/// the user alone) and is never logged.
struct UploadModel {
    std::string fileHash;
    std::optional<std::string> uploadID;
    /// The session's upload host.
    std::optional<std::string> uploadURL;
    std::optional<std::string> authorization;
};
