#include "platform/net/UrlSession.h"

#include "platform/net/CurlMulti.h"

namespace plat {

UrlSession::UrlSession(std::shared_ptr<DispatchQueue> delegateQueue)
    : delegateQueue_(delegateQueue ? std::move(delegateQueue) : DispatchQueue::serial("plat.UrlSession.delegate")) {}

void UrlSession::dataTask(const UrlRequest& request, DataCompletion completion) {
    CurlMulti::shared().add(
        std::make_unique<CurlTransfer>(request, maxBodyBytes_.load(), delegateQueue_, std::move(completion)));
}

}  // namespace plat
