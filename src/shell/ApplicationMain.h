#pragma once

#include "platform/value/Error.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

/// Marks the log folder with the extended attribute "user.<bundle
/// identifier>" holding the single byte 1.
std::optional<plat::Error> markLogFolder(const std::filesystem::path& folder);

/// The program's end once its main loop has returned, before the static
/// objects go: closes the main queue, lets the delegate and the windows go
/// and stops the background work. Main thread.
void endApplication();

/// Opens the desktop that shows the program's windows; what it returns is
/// kept while the program runs. Nothing: the program runs headless.
using DesktopStart = std::function<std::shared_ptr<void>()>;

/// The program: with "--version" it prints the version and returns. Its
/// other arguments are files and URLs to open. When the program already
/// runs for this user and home, it hands them over (none: the running one
/// brings its main window back) and returns 0, or 1 when that fails.
/// Otherwise it opens the desktop through `startDesktop`, marks and opens the
/// log, runs the application with the arguments until it is told to end
/// (SIGINT and SIGTERM terminate it in order) and returns 0. An option it
/// does not know, or a URL it does not open, is refused with status 2.
int applicationMain(int argc, char** argv, const DesktopStart& startDesktop);
