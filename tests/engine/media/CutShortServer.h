#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace test {

/// A loopback HTTP server that lies: for every request it announces the
/// whole of one file (answering a single "bytes=N-" range), sends only the
/// part before `cutAt`, and closes the connection (saying so beforehand
/// when `saysClose`), or, when `stalls`, keeps it open and silent until
/// the server goes. Stopped and joined when the object goes.
class CutShortServer {
public:
    CutShortServer(const std::filesystem::path& file, std::size_t cutAt, bool saysClose = false, bool stalls = false);
    ~CutShortServer();
    CutShortServer(const CutShortServer&) = delete;
    CutShortServer& operator=(const CutShortServer&) = delete;

    /// 0 when the server could not listen.
    int port() const { return port_; }

private:
    void serve();
    void answer(int connection);

    std::string content_;
    std::size_t cutAt_;
    bool saysClose_;
    bool stalls_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace test
