#pragma once

#include "support/ChildProcess.h"

#include <string>

namespace test {

/// The ffmpeg program serving a 440 Hz AAC tone of `seconds` in real time
/// as a live FLV stream to one playing client, at `url()`. Killed when the
/// object goes.
class FfmpegRtmpServer {
public:
    explicit FfmpegRtmpServer(int seconds);

    /// Waits until the server listens; false when it does not within ten seconds.
    bool ready() const;
    int port() const { return port_; }
    std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/x"; }

private:
    int port_;
    ChildProcess process_;
};

/// An RTMP peer in python3 that speaks just enough of the handshake, the
/// chunk format and AMF0 to misbehave on purpose. Every connection it takes
/// prints "connection" on its standard output.
class ScriptedRtmpPeer {
public:
    enum class Mode {
        kRedirect,         // after the connect command: "onRedirect" to 127.0.0.1:`value`
        kRedirectForever,  // the same to itself, on every connection
        kClose,            // after the connect command: closes
        kSilent,           // after the connect command: says nothing more
        kPlayVideo,        // lets the stream play, then prints each "receiveVideo" chunk as "video HEX"
        kPlayScript,       // lets the stream play, sends one script message per "|"-separated chunk, closes
    };

    explicit ScriptedRtmpPeer(Mode mode, int value = 0, const std::string& chunks = {});

    /// 0 when the peer did not come up.
    int port() const { return port_; }
    std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/x"; }
    ChildProcess& process() { return process_; }

private:
    ChildProcess process_;
    int port_ = 0;
};

/// Whether some socket listens on loopback `port` (from /proc/net/tcp,
/// so that nothing connects to a server that takes one client).
bool isListening(int port);

}  // namespace test
