#pragma once

#include "platform/value/Value.h"

#include <filesystem>

/// The run log "exitlog.plist" in the "Others" folder: an XML property list
/// that tells the next start how this run ended.
///
/// Threads: any, one writer at a time (the main thread).
class StatisticsLogFile {
public:
    static std::filesystem::path logPath();

    /// Replaces the file whole or not at all, so a failure leaves the
    /// previous log as it was; false, and logged, on failure.
    static bool writeToFile(const plat::Dictionary& dictionary);
    /// The file's dictionary; empty when it is missing or unreadable. An
    /// unreadable file is logged and set aside (`plat::keepUnreadableFile`).
    static plat::Dictionary readFormFile();
    /// Removes the file; a failure is ignored.
    static void deleteLog();

    /// Notes beside the log that a write of it failed, so that the next start
    /// does not take the older log for the whole story. An empty file: it
    /// needs no room on a full disk.
    static void markUnwritten();
    /// Whether a write failed since the last call; removes the note.
    static bool takeUnwrittenMark();
};
