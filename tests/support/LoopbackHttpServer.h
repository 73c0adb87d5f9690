#pragma once

#include <filesystem>
#include <string>

namespace test {

/// Serves a folder over HTTP on 127.0.0.1 (a small python3 server on a
/// free port, answering single byte ranges) and writes the value of the
/// request header "X-Plimo-Test" of every request, one a line ("-" when
/// absent), into "headers.log" beside the folder. Stopped and reaped when the object goes.
///
/// A file's URL may ask for a misbehaving body: "?drip=MS" sends one byte
/// every MS milliseconds, "?kbps=N" paces it to N KiB a second, and
/// "?headdrip=MS" sends a head that never ends, one byte every MS
/// milliseconds. The start and end of every such body or head go into
/// "bodies.log" beside the folder.
///
/// "?script=S1,S2,..." answers the n-th request for that URL as step Sn
/// says (the last step again after the list): "ok" serves it (single
/// ranges too), "404", "held404" (404 once `releaseHeldAnswers` was called),
/// "loop" (302 to itself), "total" (a Content-Range total one byte too big),
/// "full" (200 with the whole file, whatever the Range), "cut" (half the
/// body, then the end of the connection), "nolength" (no Content-Length; the
/// body ends with the connection), "negative" (Content-Length -5) and
/// "longer" (100 bytes more than the Content-Length).
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(const std::filesystem::path& folder);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    /// 0 when the server did not come up.
    int port() const { return port_; }
    std::string url(const std::string& name) const;
    /// The header log so far.
    std::string headerLog() const;
    /// The most drip or paced bodies that were being sent at one time.
    int mostBodiesAtOnce() const;
    /// Lets every "held404" answer go, those held now and those to come.
    void releaseHeldAnswers() const;

private:
    std::filesystem::path log_;
    std::filesystem::path bodies_;
    std::filesystem::path released_;
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace test
