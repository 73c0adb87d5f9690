#pragma once

#include "library/files/FilesServices.h"

#include <functional>

/// What the shell gives the library's file handling: the page's local songs,
/// which log that the page is absent until the command bridge lands, and a
/// window registry that hosts each controller in a plain window until the
/// window manager lands. `mainFormDidLoad` is asked off the main thread.
FilesServices shellFilesServices(std::function<bool()> mainFormDidLoad);
