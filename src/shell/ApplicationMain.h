#pragma once

#include "platform/value/Error.h"

#include <filesystem>
#include <optional>

/// Marks the log folder with the extended attribute "user.<bundle
/// identifier>" holding the single byte 1.
std::optional<plat::Error> markLogFolder(const std::filesystem::path& folder);

/// The program's end once its main loop has returned, before the static
/// objects go: closes the main queue, lets the delegate and the windows go
/// and stops the background work. Main thread.
void endApplication();

/// The program: with "--version" it prints the version and returns;
/// otherwise it marks and opens the log, runs the application until it is
/// told to end (SIGINT and SIGTERM terminate it in order) and returns 0.
/// Any other argument is refused with status 2.
int applicationMain(int argc, char** argv);
