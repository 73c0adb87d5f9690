/*
 * Fetches one URL into a named file of a folder through the shared HTTP requester, apart from the
 * download list, the playing task and the lock that guards them.
 */
#include "download/downloader/Downloader.h"

#include "foundation/folders/SongFilePaths.h"
#include "service/http/ZQHttpRequester.h"

#include <unistd.h>

#include <system_error>

namespace {

constexpr double kDownloadTimeoutSeconds = 10;
constexpr std::int64_t kNotPlainNameError = -1;

}  // namespace

void Downloader::downloadOverHTTP(const std::string& url, const std::filesystem::path& folder,
                                  const std::string& fileName, FileHandler completeHandler) const {
    // Checked before the join: `folder / "/tmp/a"` yields "/tmp/a" and drops the folder, so the
    // name must be vetted before anything is removed or written. The refusal is answered on the
    // calling thread, before this method returns.
    if (!isPlainFileName(fileName)) {
        if (completeHandler)
            completeHandler(std::nullopt, plat::Error("Downloader", kNotPlainNameError,
                                                      plat::Value{{plat::Error::kLocalizedDescriptionKey,
                                                                   "The file name is not a plain file name."}}));
        return;
    }
    const std::filesystem::path target = folder / fileName;
    std::error_code ignored;
    // An old file goes away before the request starts, so a failed request does not bring it back.
    // A failed removal is ignored and the request is still sent.
    if (::access(target.c_str(), R_OK) == 0) std::filesystem::remove(target, ignored);
    plat::UrlRequest request;
    request.url = url;
    request.timeoutInterval = kDownloadTimeoutSeconds;
    ZQHttpRequester::shared().download(
        request, target,
        [completeHandler = std::move(completeHandler)](const auto& file, const auto&, const auto& error) {
            if (completeHandler) completeHandler(file, error);
        });
}
