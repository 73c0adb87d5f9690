/*
 * Turns requests into transfers for the shared CurlMulti and reports results on the session's
 * delegate queue. A data transfer takes the body cap as it stands when the task starts. A download
 * has its file created first, and if that fails the error is reported without any transfer being
 * made.
 */
#include "platform/net/UrlSession.h"

#include "platform/net/CurlMulti.h"
#include "platform/net/UrlError.h"

namespace plat {

UrlSession::UrlSession(std::shared_ptr<DispatchQueue> delegateQueue)
    : delegateQueue_(delegateQueue ? std::move(delegateQueue) : DispatchQueue::serial("plat.UrlSession.delegate")) {
    // libcurl's one-time set-up keeps per-thread state on the thread that
    // runs it: here, rather than on a dispatch worker that is never joined.
    CurlMulti::shared();
}

void UrlSession::dataTask(const UrlRequest& request, DataCompletion completion, Progress progress) {
    CurlMulti::shared().add(std::make_unique<CurlTransfer>(request, maxBodyBytes_.load(), delegateQueue_,
                                                           std::move(progress), std::move(completion)));
}

std::shared_ptr<UrlSessionTask> UrlSession::downloadTask(const UrlRequest& request, DownloadCompletion completion,
                                                         Progress progress, const std::filesystem::path& folder) {
    auto task = std::make_shared<UrlSessionTask>();
    std::unique_ptr<DownloadFile> file = DownloadFile::create(folder);
    if (!file) {
        Value userInfo;
        userInfo.set(Error::kLocalizedDescriptionKey, "The file could not be created.");
        userInfo.set("folder", folder.string());
        // Queued rather than called here, so the completion does not run inside downloadTask on
        // the caller's stack.
        delegateQueue_->async([completion = std::move(completion),
                               error = Error(kUrlErrorDomain, kUrlErrorCannotCreateFile, std::move(userInfo))] {
            completion(std::nullopt, std::nullopt, error);
        });
        // The caller still gets a handle, but no transfer watches it, so cancelling it changes
        // nothing.
        return task;
    }
    auto transfer = std::make_unique<CurlTransfer>(request, std::move(file), delegateQueue_, std::move(progress),
                                                   std::move(completion));
    // The task must be tied to the transfer before add takes it over, because the move leaves this
    // pointer null.
    transfer->watch(task);
    CurlMulti::shared().add(std::move(transfer));
    return task;
}

}  // namespace plat
