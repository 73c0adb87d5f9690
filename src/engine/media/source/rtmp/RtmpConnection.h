#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct RTMP;

namespace PlimoPlayer {

/// One librtmp client session, with what librtmp's record has no room for:
/// a stop flag, an error record and a handle on the socket through which
/// `stop` can wake a blocked read from another thread (librtmp's own
/// interrupt flag is process-wide, so it is never used).
///
/// Error record: the stage that failed and a sub-code, the socket's errno
/// or 1 when librtmp left none.
///
/// | stage | step |
/// |---|---|
/// | 1 | url set-up |
/// | 2 | TCP connect (name lookup included) |
/// | 3 | handshake |
/// | 4 | connect command |
/// | 5 | stream set-up: librtmp closed the connection while starting the stream |
/// | 6 | a packet read failed while starting the stream |
///
/// Thread contract: one thread (the source's reader) makes every call
/// except `stop`, `stopped` and `errorRecord`, which any thread may call.
class RtmpConnection {
public:
    enum Stage {
        kUrlSetup = 1,
        kTcpConnect = 2,
        kHandshake = 3,
        kConnectCommand = 4,
        kStreamSetup = 5,
        kStreamRead = 6
    };

    struct ErrorRecord {
        int stage = 0;
        int subCode = 0;
    };

    /// Where an "onRedirect" command sends the client; an empty host when none came.
    struct Redirect {
        std::string host;
        int port = 1935;
    };

    RtmpConnection();
    ~RtmpConnection();
    RtmpConnection(const RtmpConnection&) = delete;
    RtmpConnection& operator=(const RtmpConnection&) = delete;

    /// Starts a new session on `url` (closing any earlier one); false when
    /// librtmp cannot parse it or it is longer than 1023 bytes.
    bool setup(const std::string& url);
    /// TCP connect, handshake and the connect command; false on failure,
    /// with the error record filled.
    bool connect();
    /// Reads packets until the server lets the stream play (true), the
    /// server redirects (false, `redirect` filled), the connection fails or
    /// `stop` comes.
    bool startStream(Redirect* redirect);
    /// The FLV stream that librtmp builds, as librtmp counts it.
    int read(std::uint8_t* buffer, int length);
    /// Queues the "receiveVideo" command; false when it could not be sent.
    bool sendReceiveVideo(bool receive);
    void close();

    /// Sets the stop flag and shuts the socket down, so that a blocked read returns.
    void stop();
    bool stopped() const { return stopped_.load(); }
    /// Whether the last failed read ended for the socket's time-out.
    bool timedOut() const { return timedOut_; }
    ErrorRecord errorRecord() const { return {stage_.load(), subCode_.load()}; }
    /// -((stage << 16) | sub-code).
    int errorResult() const;

private:
    struct RtmpFree {
        void operator()(RTMP* rtmp) const;
    };

    void fail(Stage stage, int errorNumber);
    void keepSocket();
    bool isRedirect(const char* body, std::uint32_t size, Redirect* redirect) const;

    std::unique_ptr<RTMP, RtmpFree> rtmp_;
    // librtmp points into the url it parsed for as long as the session lives.
    std::array<char, 1024> url_{};
    bool open_ = false;
    bool timedOut_ = false;
    std::atomic<bool> stopped_{false};
    std::atomic<int> stage_{0};
    std::atomic<int> subCode_{0};
    std::mutex socketLock_;
    // A duplicate of librtmp's socket: it stays valid (and is never reused
    // for another file) until `close`, even after librtmp closed its own.
    int socket_ = -1;
};

}  // namespace PlimoPlayer
