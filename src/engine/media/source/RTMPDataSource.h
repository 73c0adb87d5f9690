#pragma once

#include "engine/media/source/DataSource.h"
#include "engine/media/source/rtmp/RtmpConnection.h"
#include "engine/media/source/rtmp/RtmpScriptScanner.h"

namespace PlimoPlayer {

/// An "rtmp://" live stream read through librtmp. `open` connects, follows
/// up to five "onRedirect" commands of the server and starts the stream;
/// `read` hands librtmp's FLV bytes to the demuxer unchanged and watches
/// them for the service's script-data tags (`RtmpScriptScanner`), whose
/// chunked text messages go to the listener. Always used behind a
/// `DetachedDataSource`.
///
/// Thread contract: the reader thread makes every call except `stop`,
/// `getErrorCode` and `getRtmpAccompanyPts`, which any thread may call;
/// `stop` wakes a read that waits in the socket.
class RTMPDataSource : public DataSource {
public:
    /// The open result when the stream did not start and nothing timed out.
    static constexpr int kStreamNotStarted = -32768;
    static constexpr int kMaxRedirects = 5;

    explicit RTMPDataSource(const char* url);
    ~RTMPDataSource() override;

    /// 0 playing; -1 a url librtmp cannot parse; -32768 the stream did not
    /// start (also after too many redirects, or one that names no usable
    /// url); otherwise -((stage << 16) | sub-code) of the connection's
    /// error record (see `RtmpConnection`): a failed TCP connect, or a
    /// socket that timed out while the stream started (stage 6).
    int open() override;
    /// 0 when not open.
    int read(std::uint8_t* buffer, int length) override;
    bool isSeekable() const override { return false; }
    int close() override;
    int stop() override;
    int getType() const override { return kRtmp; }
    /// 2 asks the server for video, 1 asks it to stop sending video.
    int setVideoReceiving(int mode) override;
    /// -(sub-code | 0x60000) of the error record, 0 when none.
    int getErrorCode() const override;
    int getRtmpAccompanyPts() const override;

private:
    int failedStart(const std::string& url) const;

    RtmpConnection connection_;
    RtmpScriptScanner scanner_;
    bool playing_ = false;
};

}  // namespace PlimoPlayer
