/*
 * Moves each exchange onto the network queue and runs it there in a ZQHttpRequesterDAL made for
 * that one call. Results come back through the handler; ackRequest alone turns this into a
 * blocking call, by waiting on a semaphore that the handler it gives to head signals. The
 * requester itself holds just the manager.
 */
#include "service/http/ZQHttpRequester.h"

#include "foundation/dispatch/ZQDispatch.h"
#include "platform/dispatch/DispatchSemaphore.h"

#include <cassert>

ZQHttpRequester& ZQHttpRequester::shared() {
    static ZQHttpRequester instance;
    return instance;
}

ZQHttpRequester::ZQHttpRequester(std::shared_ptr<ZQRequesterStrategyManager> manager) : manager_(std::move(manager)) {}

void ZQHttpRequester::request(const plat::UrlRequest& request, ResponseHandler responseHandler) const {
    this->request(request, false, std::move(responseHandler));
}

void ZQHttpRequester::request(const plat::UrlRequest& request, bool needNewQueue,
                              ResponseHandler responseHandler) const {
    // The work may run after this call has returned and the requester is gone, so it captures
    // copies and the manager, not this.
    ZQDispatch::getNetworkQueue()->async([manager = manager_, request, needNewQueue, responseHandler] {
        // Held by a shared pointer because the exchange hands itself to its completions with
        // shared_from_this.
        std::make_shared<ZQHttpRequesterDAL>(manager)->request(request, needNewQueue, responseHandler);
    });
}

void ZQHttpRequester::download(const plat::UrlRequest& request, const std::filesystem::path& targetURL,
                               DownloadResponseHandler responseHandler) const {
    ZQDispatch::getNetworkQueue()->async([manager = manager_, request, targetURL, responseHandler] {
        std::make_shared<ZQHttpRequesterDAL>(manager)->download(request, targetURL, responseHandler);
    });
}

void ZQHttpRequester::head(const plat::UrlRequest& request, HeadResponseHandler responseHandler) const {
    ZQDispatch::getNetworkQueue()->async([manager = manager_, request, responseHandler] {
        if (request.url.find("http") == std::string::npos) {
            responseHandler(request, std::nullopt);
            return;
        }
        std::make_shared<ZQHttpRequesterDAL>(manager)->head(request, responseHandler);
    });
}

plat::UrlRequest ZQHttpRequester::ackRequest(const plat::UrlRequest& request) const {
    // The probe's completion runs on that queue: waiting there never ends.
    assert(plat::DispatchQueue::current() != ZQHttpRequesterDAL::headSession()->delegateQueue());
    auto done = std::make_shared<plat::DispatchSemaphore>();
    auto answered = std::make_shared<plat::UrlRequest>(request);
    // The error can be ignored: without a working way, head hands back the request as given, which
    // becomes the result.
    head(request, [done, answered](const plat::UrlRequest& probed, const std::optional<plat::Error>&) {
        *answered = probed;
        // Signalled after the write, so the waiting thread reads the finished request.
        done->signal();
    });
    done->wait();
    return *answered;
}
