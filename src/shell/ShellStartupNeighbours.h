#pragma once

#include "shell/services/ShellServices.h"

/// The objects of other parts that the start makes or starts: the media
/// keys, the output observers, the menu-bar item, the downloader and the
/// update check.
/// Main thread only.
class ShellStartupNeighbours final : public StartupNeighbours {
public:
    void listenToMediakey() override;
    void makeOutputObservers() override;
    std::shared_ptr<StatusBarWrapper> makeStatusBarWrapper() override;
    void makeDownloader() override;
    bool shouldCheckUpdate() override;
    void checkUpdateAutomatically() override;
};
