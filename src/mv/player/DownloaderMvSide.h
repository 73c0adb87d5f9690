/*
 * Puts the downloader behind the MvDownloadSide interface by plain forwarding.
 */
#pragma once

#include "mv/player/MvDownloadSide.h"

#include <memory>

class Downloader;

/// The application's downloader as the music-video player sees it.
class DownloaderMvSide final : public MvDownloadSide {
public:
    explicit DownloaderMvSide(std::shared_ptr<Downloader> downloader);

    void playMV(const std::string& hash, const std::string& filePath, const std::string& fileName, bool speedUp,
                AddressBlock completion) override;
    void stopPreviousPlayingTask() override;

private:
    // Shared, so the downloader lives at least as long as this adapter; it must not be null, as
    // the methods use it unchecked.
    const std::shared_ptr<Downloader> downloader_;
};
