/*
 * Fills in the services that lyric requests need from the shell: where lyrics are kept and how a
 * file is fetched.
 */
#include "shell/ShellLyricServices.h"

#include "download/downloader/Downloader.h"
#include "foundation/folders/DirectoryManager.h"

LyricRequestServices shellLyricServices() {
    LyricRequestServices services;
    // Read once, at this call; the download below uses the folder that each request passes, not
    // this field.
    services.lyricFolder = DirectoryManager::lyricFolderURL();
    services.downloadFile = [](const std::string& url, const std::filesystem::path& folder, const std::string& fileName,
                               LyricRequestServices::FileHandler handler) {
        Downloader::shared()->downloadOverHTTP(url, folder, fileName, std::move(handler));
    };
    return services;
}
