/*
 * Forwards the player's requests to the downloader. A file path takes precedence: the hash, the
 * file name and speedUp then go unused.
 */
#include "mv/player/DownloaderMvSide.h"

#include "download/downloader/Downloader.h"

DownloaderMvSide::DownloaderMvSide(std::shared_ptr<Downloader> downloader) : downloader_(std::move(downloader)) {}

void DownloaderMvSide::playMV(const std::string& hash, const std::string& filePath, const std::string& fileName,
                              bool speedUp, AddressBlock completion) {
    if (!filePath.empty()) return downloader_->startPlayMVTaskWithLocalFile(filePath, std::move(completion));
    // The wrapper fits the by-value completion to a callback that receives the address by
    // reference.
    downloader_->startPlayMVTaskWithHash(
        hash, fileName, speedUp,
        [completion = std::move(completion)](const std::optional<std::string>& url) { completion(url); });
}

void DownloaderMvSide::stopPreviousPlayingTask() { downloader_->stopPreviousPlayingTask(); }
