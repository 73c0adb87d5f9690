#pragma once

#include "engine/core/Condition.h"
#include "engine/core/Mutex.h"
#include "engine/core/Thread.h"
#include "engine/media/output/AudioPlayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PlimoPlayer {

/// Told (1, fd) when a device has connected and (0, -1) after it has gone.
using TonraEventHandler = void (*)(std::int32_t plugged, std::int32_t fd, void* eventUser);

/// Where the device server listens. The server sends the user's audio to
/// whoever connects, so it listens on loopback unless the caller asks for
/// a network address.
struct TonraServerConfig {
    std::string address = "127.0.0.1";
    /// 0 lets the system choose (see tonraServerPort).
    int port = 51044;
};

/// Opens the device log at `logPath` (none when null) and starts the
/// device server once per process. -1 when `eventHandler` is missing or
/// the server cannot listen; the server is not started then.
int startTonraServer(TonraEventHandler eventHandler, void* eventUser, const char* logPath,
                     const TonraServerConfig& config = {});
/// The port the device server listens on; 0 before it was started.
int tonraServerPort();
/// Sets a converter setting ("IIRBW", "RFSPD"), sent at the connection
/// thread's next pass: 0, or -1 for a missing or unknown key or value.
std::int32_t apply_setting(const char* key, const char* value);

/// The one link to the external device, shared by every device player:
/// owns the connection, the stream format and the connection thread, and
/// carries out the engine's requests on that thread.
///
/// Threads and locks: engine threads call the request operations; each
/// sets its flag under `mutex_` and waits on `condition_` until the
/// connection thread has carried it out or the connection ended. The
/// connection thread holds `mutex_` during a pass except while feeding and
/// while waiting; the read and end callbacks run on it outside `mutex_`.
/// So a requester must hold no lock that the output's read path takes.
class TonraProxy {
public:
    static TonraProxy& shared();
    ~TonraProxy();
    TonraProxy(const TonraProxy&) = delete;
    TonraProxy& operator=(const TonraProxy&) = delete;

    /// Whether a device is connected now.
    bool connected();
    std::int32_t prepare();
    std::int32_t start();
    std::int32_t pause(bool fromInside);
    std::int32_t resume();
    std::int32_t stop();
    std::int32_t flush();
    /// Takes the stream format and callbacks for `player`: 0, or -1 for a
    /// DSD rate the device cannot play.
    std::int32_t init(AudioPlayer* player, void* user, AudioReadCallback read, AudioEndCallback end,
                      const AudioPlayerFormat* format);
    /// Forgets the callbacks when they belong to `player`, which is going.
    void release(AudioPlayer* player);

    int startServer(TonraEventHandler eventHandler, void* eventUser, const TonraServerConfig& config);
    int port();
    std::int32_t applySetting(const char* key, const char* value);

private:
    TonraProxy() = default;

    static void* threadEntry(void* proxy);
    void run();
    void serve(int client);
    void waitAndProcessEvent();
    /// One pass's requests under mutex_: -1 when a call failed.
    int processRequests(bool& called);
    /// Carries out one request flag: false when the call failed.
    template <typename Request>
    bool carryOut(bool& flag, const char* name, int newState, bool& called);
    int fillData();
    void endConnection();
    /// Waits, under mutex_, until `flag` is cleared or the device goes.
    void requestAndWait(bool& flag);

    // The mutex and condition guard every field below.
    Mutex mutex_;
    Condition condition_;
    int fd_ = -1;
    std::int32_t state_ = 0;
    bool serverStarted_ = false;
    std::int32_t sampleRate_ = 44100;
    std::int32_t channels_ = 2;
    std::int32_t bitsPerSample_ = 16;
    std::int32_t mediaType_ = 0;
    std::int32_t bufferSize_ = 1048576;
    std::int32_t lowWater_ = 262144;
    std::vector<std::uint8_t> staging_;
    std::int32_t filled_ = 0;
    std::int32_t payloadSize_ = 0;
    bool openRequested_ = false;
    bool pauseRequested_ = false;
    bool resumeRequested_ = false;
    bool closeRequested_ = false;
    bool flushRequested_ = false;
    AudioPlayer* player_ = nullptr;
    void* user_ = nullptr;
    AudioReadCallback readCallback_ = nullptr;
    AudioEndCallback endCallback_ = nullptr;
    Thread thread_;
    std::int32_t lastBandwidth_ = -1;
    std::int32_t lastSpeed_ = -1;
    std::int32_t firmwareVersion_ = 0;
    std::int32_t firmwareParts_[4] = {};
    TonraEventHandler eventHandler_ = nullptr;
    void* eventUser_ = nullptr;
    std::int32_t iirBandwidth_ = 1;
    std::int32_t rollOffSpeed_ = 0;
    int listenFd_ = -1;
    int port_ = 0;
    // Written to end the connection thread when the proxy goes.
    int wakeFd_ = -1;
    bool stopping_ = false;
};

}  // namespace PlimoPlayer
