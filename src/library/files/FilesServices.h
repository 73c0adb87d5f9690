#pragma once

#include "library/LibraryServices.h"

#include <functional>
#include <memory>

/// What the opened-files collector and the file selection need of the shell.
/// Until the shell installs them there is no page and no window, and the
/// main form counts as not loaded, so opened files wait.
struct FilesServices {
    std::shared_ptr<LocalSongsPage> page;
    std::shared_ptr<ScanningWindows> windows;
    /// Whether the main form has loaded; asked off the main thread.
    std::function<bool()> mainFormDidLoad;
};

/// Threads: any; a later install replaces the earlier one.
void installFilesServices(FilesServices services);
FilesServices filesServices();
