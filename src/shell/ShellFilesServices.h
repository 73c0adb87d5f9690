#pragma once

#include "library/files/FilesServices.h"

#include <functional>

/// What the shell gives the library's file handling: the page's local songs,
/// sent to the main form's page as 22/6, and the shared window registry.
/// `mainFormDidLoad` is asked off the main thread.
FilesServices shellFilesServices(std::function<bool()> mainFormDidLoad);
