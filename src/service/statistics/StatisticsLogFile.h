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

    /// Replaces the file whole or not at all; a failure is logged only.
    static void writeToFile(const plat::Dictionary& dictionary);
    /// The file's dictionary; empty when it is missing or unreadable.
    static plat::Dictionary readFormFile();
    /// Removes the file; a failure is ignored.
    static void deleteLog();
};
