#include "shell/ShellLyricServices.h"

#include "foundation/folders/DirectoryManager.h"
#include "service/http/ZQHttpRequester.h"

#include <system_error>

namespace {

constexpr double kLyricDownloadTimeoutSeconds = 10;

}  // namespace

LyricRequestServices shellLyricServices() {
    LyricRequestServices services;
    services.lyricFolder = DirectoryManager::lyricFolderURL();
    services.downloadFile = [](const std::string& url, const std::filesystem::path& folder,
                               const std::string& fileName, LyricRequestServices::FileHandler handler) {
        std::error_code ignored;
        std::filesystem::remove(folder / fileName, ignored);
        plat::UrlRequest request;
        request.url = url;
        request.timeoutInterval = kLyricDownloadTimeoutSeconds;
        ZQHttpRequester::shareInstance().download(
            request, folder / fileName,
            [handler = std::move(handler)](const auto& file, const auto&, const auto& error) { handler(file, error); });
    };
    return services;
}
