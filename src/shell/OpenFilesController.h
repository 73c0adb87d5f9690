#pragma once

#include "windows/CommonViewController.h"

#include <functional>
#include <string_view>

/// What a page opens by the scanning window's registry name (11/1 with the
/// name "ScaningFiles") to add music: the open panel for files and folders,
/// starting in the user's Music folder, whose chosen songs, folders scanned,
/// go to the main form's page as opened files (22/6). The scanning window
/// itself shows while the chosen items are scanned.
///
/// Thread contract: main thread only.
class OpenFilesController final : public CommonViewController {
public:
    /// The name pages use, as the association table maps it.
    static constexpr std::string_view kName = "ScaningFiles";

    /// Offers the controller to pages as the native counterpart of `kName`.
    static void registerClass();

    /// Opens the panel and answers at once; a selection still being scanned
    /// leaves the panel closed.
    void showWithHandler(std::function<void()> handler) override;
};
