/*
 * Drives transfers on one background thread around a single libcurl multi handle. Callers queue a
 * transfer under the lock and wake the thread, which takes it into its own map, lets libcurl work,
 * finishes what is done and sleeps until something happens. Ownership passes from the queue to the
 * map and ends after finish().
 */
#include "platform/net/CurlMulti.h"

#include <pthread.h>

namespace plat {

namespace {

// libcurl's global state, set up before the first handle and kept for the
// life of the process.
void initialiseCurlOnce() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

constexpr int kPollMilliseconds = 1000;

}  // namespace

CurlMulti& CurlMulti::shared() {
    static CurlMulti instance;
    return instance;
}

CurlMulti::CurlMulti() {
    initialiseCurlOnce();
    multi_.reset(curl_multi_init());
    thread_ = std::thread([this] { run(); });
}

CurlMulti::~CurlMulti() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Ends a sleeping poll at once; otherwise the join could wait up to 1000 ms.
    if (multi_) curl_multi_wakeup(multi_.get());
    thread_.join();
    // The thread has been joined, so running_ may be touched here. Easy handles must leave the
    // multi handle before they are cleaned up.
    for (auto& [easy, transfer] : running_) curl_multi_remove_handle(multi_.get(), easy);
}

void CurlMulti::add(std::unique_ptr<CurlTransfer> transfer) {
    if (!multi_ || !transfer->handle()) {
        transfer->finish(CURLE_OUT_OF_MEMORY);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(transfer));
    }
    // A wake-up sent while the thread is not polling ends its next poll, so none is lost.
    curl_multi_wakeup(multi_.get());
}

void CurlMulti::run() {
    pthread_setname_np(pthread_self(), "plat.curl");
    if (!multi_) return;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        adoptPending();
        int stillRunning = 0;
        curl_multi_perform(multi_.get(), &stillRunning);
        finishDone();
        curl_multi_poll(multi_.get(), nullptr, 0, kPollMilliseconds, nullptr);
    }
}

void CurlMulti::adoptPending() {
    // Swapped out under the lock, so that libcurl calls and finish() run without holding up add().
    std::vector<std::unique_ptr<CurlTransfer>> adopted;
    {
        std::lock_guard lock(mutex_);
        adopted.swap(pending_);
    }
    for (auto& transfer : adopted) {
        CURL* easy = transfer->handle();
        if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
            transfer->finish(CURLE_OUT_OF_MEMORY);
            continue;
        }
        running_.emplace(easy, std::move(transfer));
    }
}

void CurlMulti::finishDone() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        // Read before the handle is removed, because removal invalidates the message.
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi_.get(), easy);
        const auto found = running_.find(easy);
        if (found == running_.end()) continue;
        found->second->finish(code);
        running_.erase(found);
    }
}

}  // namespace plat
