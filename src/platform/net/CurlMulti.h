#pragma once

#include "platform/net/CurlTransfer.h"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

/// The one libcurl multi handle of the process and the thread that drives
/// it; every UrlSession hands its transfers here.
///
/// Threads: `add` from any thread; everything else happens on the transfer
/// thread. The shared instance is destroyed at exit, which stops and joins
/// the thread; transfers still under way then end without completing.
class CurlMulti {
public:
    static CurlMulti& shared();

    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    void add(std::unique_ptr<CurlTransfer> transfer);

private:
    struct MultiCleanup {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };

    void run();
    void adoptPending();
    void finishDone();

    std::unique_ptr<CURLM, MultiCleanup> multi_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<CurlTransfer>> pending_;      // guarded by mutex_
    bool stopping_ = false;                                   // guarded by mutex_
    std::map<CURL*, std::unique_ptr<CurlTransfer>> running_;  // transfer thread only
    std::thread thread_;
};

}  // namespace plat
