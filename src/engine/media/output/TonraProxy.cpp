/*
 * Accepts one external audio device at a time over TCP and feeds it audio pulled from the current
 * player. Callers raise a request flag under `mutex_` and wait; the connection thread carries the
 * request out as a call to the device. `init` has to set the format and callbacks before `start`
 * opens the device. While playing, each pass fills the device first, then handles requests and
 * waits; an idle pass checks that the device still answers. A failed call ends the connection,
 * lets waiting callers go, and the thread accepts the next device.
 */
#include "engine/media/output/TonraProxy.h"

#include "engine/media/device/DeviceLog.h"
#include "engine/media/device/RPCExecutor.h"
#include "engine/media/device/TonraRequests.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>

namespace PlimoPlayer {

namespace {

// The values of `state_`, which `mutex_` guards. Outside the connection thread, only `init` and a
// pause from inside change it.
constexpr std::int32_t kClosed = 0;
constexpr std::int32_t kPlaying = 1;
constexpr std::int32_t kPaused = 2;

constexpr std::int32_t kDsdBits = 1;
constexpr std::int32_t kPcmPayload = 16256;
// 12288 bytes hold 2048 whole stereo frames of 24 bits, while 16256 is not a multiple of 6 and
// would split a frame between two writes.
constexpr std::int32_t kPcm24Payload = 12288;
constexpr std::int32_t kDsdPayload = 8192;
// The longest wait between passes, while playing and otherwise. The broadcast of a request ends
// either one early.
constexpr int kPlayingPassMs = 25;
constexpr int kIdlePassMs = 1000;
// Devices with this firmware or older take no converter settings.
constexpr std::int32_t kOldestFirmware = 0x02000014;

struct SettingChoice {
    const char* name;
    std::int32_t value;
};
constexpr SettingChoice kBandwidths[] = {{"normal", 0}, {"50KHz", 1}, {"60KHz", 2}, {"70KHz", 3}};
constexpr SettingChoice kSpeeds[] = {{"slow", 0}, {"fast", 1}};

// The DSD media type of a bit rate; -1 for a rate the device cannot play.
std::int32_t dsdMediaType(std::int32_t bitRate) {
    switch (bitRate) {
        case 2822400: return 1;
        case 5644800: return 2;
        case 11289600: return 3;
        default: return -1;
    }
}

int closeQuietly(int fd) { return fd >= 0 ? ::close(fd) : 0; }

}  // namespace

TonraProxy& TonraProxy::shared() {
    // The log and the executor go after the proxy, whose thread uses both
    // until the proxy has joined it.
    keepDeviceLog();
    RPCExecutor::shared();
    // Function statics are destroyed in the reverse order of their construction, which is why the
    // calls above come first.
    static TonraProxy proxy;
    return proxy;
}

TonraProxy::~TonraProxy() {
    {
        AutoMutex lock(&mutex_);
        stopping_ = true;
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        condition_.broadcast();
    }
    // The connection thread may be blocked in three places. The shutdown breaks a call on the
    // socket, the broadcast ends a condition wait, and this write ends the poll for a new device.
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
    // The thread polls both descriptors, so they are closed only after it has been joined.
    thread_.stop();
    closeQuietly(listenFd_);
    closeQuietly(wakeFd_);
    DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "destroy TonraProxy.");
}

bool TonraProxy::connected() {
    AutoMutex lock(&mutex_);
    return fd_ >= 0;
}

// Needs `mutex_` held; the wait lets go of it so that the connection thread can do the work and
// clear the flag. A lost device or a stopping proxy ends the wait too. It must not run on the
// connection thread, which would then wait for itself. The caller is not told how the request
// went.
void TonraProxy::requestAndWait(bool& flag) {
    flag = true;
    condition_.broadcast();
    while (flag && fd_ >= 0 && !stopping_) condition_.wait(mutex_);
}

std::int32_t TonraProxy::prepare() {
    {
        AutoMutex lock(&mutex_);
        // Without a device the song would show as playing and stay silent.
        if (fd_ < 0) return -1;
        if (state_ == kClosed) return 0;
    }
    // Closes an output that earlier playback left open. `stop` takes `mutex_` itself, so the lock
    // above has been let go by now.
    stop();
    return 0;
}

std::int32_t TonraProxy::start() {
    AutoMutex lock(&mutex_);
    DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "player _state=%d", state_);
    // Only a closed output is opened, so a second `start` while playing or paused does nothing.
    if (fd_ >= 0 && state_ == kClosed) requestAndWait(openRequested_);
    return 0;
}

// A pause from inside can come out of the read callback, on the connection thread itself. Waiting
// there for that thread would never end, so such a pause only changes the state.
std::int32_t TonraProxy::pause(bool fromInside) {
    AutoMutex lock(&mutex_);
    if (fromInside) {
        // The device plays out what it holds; feeding just stops.
        DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "from inner");
        if (state_ == kPlaying) state_ = kPaused;
        return 0;
    }
    if (fd_ >= 0 && state_ == kPlaying) requestAndWait(pauseRequested_);
    return 0;
}

std::int32_t TonraProxy::resume() {
    AutoMutex lock(&mutex_);
    // A pause from inside ends here as well; the device then gets a resume call although it was
    // never told to pause.
    if (fd_ >= 0 && state_ == kPaused) requestAndWait(resumeRequested_);
    return 0;
}

std::int32_t TonraProxy::stop() {
    AutoMutex lock(&mutex_);
    if (fd_ >= 0 && state_ != kClosed) requestAndWait(closeRequested_);
    return 0;
}

std::int32_t TonraProxy::flush() {
    AutoMutex lock(&mutex_);
    if (fd_ >= 0 && state_ != kClosed) requestAndWait(flushRequested_);
    return 0;
}

std::int32_t TonraProxy::init(AudioPlayer* player, void* user, AudioReadCallback read, AudioEndCallback end,
                              const AudioPlayerFormat* format) {
    bool open = false;
    {
        AutoMutex lock(&mutex_);
        open = state_ != kClosed;
    }
    if (open) stop();
    AutoMutex lock(&mutex_);
    state_ = kClosed;
    sampleRate_ = format->sampleRate;
    channels_ = format->channels;
    bitsPerSample_ = format->bitsPerSample;
    std::int32_t mediaType = 0;
    if (bitsPerSample_ == kDsdBits) {
        // For 1-bit audio `sampleRate_` is the bit rate of one channel, and only the three listed
        // rates are accepted.
        mediaType = dsdMediaType(sampleRate_);
        if (mediaType < 0) {
            DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "unsupport dsd sample reate:%d", sampleRate_);
            return -1;
        }
    }
    mediaType_ = mediaType;
    // 44100 Hz stereo at 16 bits gives 176400 bytes per second; 1-bit stereo at 2822400 gives
    // 705600. The product is taken in 64 bits before the division.
    const auto bytesPerSecond = static_cast<std::int32_t>(std::int64_t{sampleRate_} * channels_ * bitsPerSample_ / 8);
    // The device is asked for one second of buffer, and for three at the highest 1-bit rate: in
    // stereo that is 3 * 2822400 = 8467200 bytes.
    bufferSize_ = mediaType_ == 3 ? 3 * bytesPerSecond : bytesPerSecond;
    // A quarter of a second. `fillData` stops once less than this is free, so the device is topped
    // up in bursts and not for every block it plays.
    lowWater_ = bytesPerSecond / 4;
    DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "init media type:%d, use bufsize:%d, rate=%d, channels=%d, bits=%d",
               mediaType_, bufferSize_, sampleRate_, channels_, bitsPerSample_);
    player_ = player;
    user_ = user;
    readCallback_ = read;
    endCallback_ = end;
    return 0;
}

void TonraProxy::release(AudioPlayer* player) {
    {
        AutoMutex lock(&mutex_);
        if (player_ != player) return;
    }
    // The device must not pull from an output that is going away.
    stop();
    AutoMutex lock(&mutex_);
    // Tested again because the lock was free during `stop`: another player may have called `init`
    // meanwhile, and its callbacks must stay.
    if (player_ != player) return;
    player_ = nullptr;
    user_ = nullptr;
    readCallback_ = nullptr;
    endCallback_ = nullptr;
}

int TonraProxy::startServer(TonraEventHandler eventHandler, void* eventUser, const TonraServerConfig& config) {
    if (eventHandler == nullptr) return -1;
    AutoMutex lock(&mutex_);
    eventHandler_ = eventHandler;
    eventUser_ = eventUser;
    // A later call only replaces the handler. `serve` copies it when a device connects, so a
    // running connection keeps the one it started with.
    if (serverStarted_) return 0;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(config.port));
    int listenFd = -1;
    const int on = 1;
    socklen_t length = sizeof address;
    // The chain ends at the first failure, and `listenFd` stays -1 until a socket exists, so the
    // cleanup closes only what was opened. `getsockname` comes last to learn the port the system
    // picked when the configured one is 0.
    if (config.port < 0 || config.port > 65535 ||
        ::inet_pton(AF_INET, config.address.c_str(), &address.sin_addr) != 1 ||
        (listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0 ||
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 1) != 0 || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closeQuietly(listenFd);
        DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "runing..create server socket:%d", -1);
        DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "exit..");
        return -1;
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        closeQuietly(listenFd);
        return -1;
    }
    listenFd_ = listenFd;
    wakeFd_ = wakeFd;
    port_ = ntohs(address.sin_port);
    DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "create thread...");
    serverStarted_ = true;
    // `mutex_` is still held, so the first lock in `run` waits until the fields here are settled,
    // also when the start fails and they are taken back.
    const int error = thread_.start(threadEntry, this);
    if (error != 0) {
        DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "create thread return:%d", error);
        serverStarted_ = false;
        closeQuietly(listenFd_);
        closeQuietly(wakeFd_);
        listenFd_ = wakeFd_ = -1;
        port_ = 0;
        return -1;
    }
    return 0;
}

int TonraProxy::port() {
    AutoMutex lock(&mutex_);
    return port_;
}

// Only stores the choice; `processRequests` sends it when it differs from the last one. No
// broadcast is made, so an idle connection may take up to a second to notice. Case does not
// matter: "iirbw" with "50khz" stores 1.
std::int32_t TonraProxy::applySetting(const char* key, const char* value) {
    if (key == nullptr || value == nullptr) return -1;
    const bool bandwidth = ::strcasecmp(key, "IIRBW") == 0;
    if (!bandwidth && ::strcasecmp(key, "RFSPD") != 0) {
        DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "unknown setting key(%s)", key);
        return -1;
    }
    const std::span<const SettingChoice> choices =
        bandwidth ? std::span<const SettingChoice>(kBandwidths) : std::span<const SettingChoice>(kSpeeds);
    for (const SettingChoice& choice : choices) {
        if (::strcasecmp(value, choice.name) != 0) continue;
        AutoMutex lock(&mutex_);
        (bandwidth ? iirBandwidth_ : rollOffSpeed_) = choice.value;
        return 0;
    }
    DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "setting key(%s) with invalid value(%s)", key, value);
    return -1;
}

void* TonraProxy::threadEntry(void* proxy) {
    pthread_setname_np(pthread_self(), "TonraProxy");
    static_cast<TonraProxy*>(proxy)->run();
    return nullptr;
}

void TonraProxy::run() {
    int listenFd = -1;
    int wakeFd = -1;
    {
        AutoMutex lock(&mutex_);
        listenFd = listenFd_;
        wakeFd = wakeFd_;
    }
    DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "runing..create server socket:%d", listenFd);
    for (;;) {
        pollfd ready[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // After a failed poll, for instance one broken by a signal, `revents` says nothing useful,
        // so the poll is simply repeated.
        if (::poll(ready, 2, -1) < 0) continue;
        // Only the destructor writes to this descriptor, so any event on it means the end, even if
        // a device is waiting too.
        if (ready[1].revents != 0) break;
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "accept error:%d", errno);
            continue;
        }
        // Returns when the connection is over; until then a second device is not accepted.
        serve(client);
    }
}

void TonraProxy::serve(int client) {
    TonraEventHandler handler = nullptr;
    void* eventUser = nullptr;
    {
        AutoMutex lock(&mutex_);
        fd_ = client;
        // The destructor may have looked for a socket before `fd_` was set. Its shutdown is made
        // up for here, so that the calls below fail instead of holding up the join.
        if (stopping_) ::shutdown(client, SHUT_RDWR);
        RPCExecutor::shared().set_fd(client);
        handler = eventHandler_;
        eventUser = eventUser_;
    }
    DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "got a client %d notify plug event", client);
    // The handler runs outside the lock, so that it may call in here.
    handler(1, client, eventUser);
    waitAndProcessEvent();
    DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "notify unplug event and close client %d", client);
    {
        AutoMutex lock(&mutex_);
        // The descriptor is forgotten here and in the executor before the socket is closed,
        // because the system may give the same number to the next file opened.
        fd_ = -1;
        RPCExecutor::shared().set_fd(-1);
    }
    handler(0, -1, eventUser);
    ::close(client);
}

// Runs one connection from the firmware query to its end. The version comes first because
// `processRequests` needs it to decide whether the device takes converter settings.
void TonraProxy::waitAndProcessEvent() {
    RPCExecutor& executor = RPCExecutor::shared();
    {
        RPCGetFirmwareVersion request;
        RPCResult result;
        if (executor.call(request, result) != 0) {
            DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "RPCGetFirmwareVersion error.");
            endConnection();
            return;
        }
        AutoMutex lock(&mutex_);
        firmwareVersion_ = result.int32Value();
        // Splits the version into its bytes, highest first, with shifts of 24, 16, 8 and 0:
        // 0x02000014 becomes 2.0.0.20.
        for (int i = 0; i < 4; ++i) {
            firmwareParts_[i] =
                static_cast<std::int32_t>((static_cast<std::uint32_t>(firmwareVersion_) >> (24 - 8 * i)) & 0xFF);
        }
        DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "RPCGetFirmwareVersion: 0x%08x=%d.%d.%d.%d", firmwareVersion_,
                   firmwareParts_[0], firmwareParts_[1], firmwareParts_[2], firmwareParts_[3]);
    }
    for (;;) {
        std::int32_t state = kClosed;
        {
            AutoMutex lock(&mutex_);
            if (stopping_) break;
            state = state_;
        }
        // Called without `mutex_`, since it runs the player's read, and that may come back into
        // `pause`.
        if (state == kPlaying && fillData() != 0) break;
        AutoMutex lock(&mutex_);
        bool called = false;
        if (processRequests(called) != 0) break;
        // After a request the loop goes round at once, so a newly opened output is filled without
        // first waiting 25 ms.
        if (called || stopping_) continue;
        condition_.waitFor(mutex_, state_ == kPlaying ? kPlayingPassMs : kIdlePassMs);
        if (state_ == kPlaying || stopping_) continue;
        // While playing, the calls of `fillData` show whether the device is there. In the other
        // states this query is what notices a lost connection.
        RPCIsDeviceReady request;
        RPCResult result;
        if (executor.call(request, result) != 0) {
            DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "%s error.", "RPCIsDeviceReady");
            break;
        }
    }
    endConnection();
}

// Carries out one flagged request with `mutex_` held. A negative `newState` leaves the state
// alone, as a flush does. The device's answer is not looked at, only whether the call went
// through. After a failure the flag stays up until `endConnection` clears it and wakes the caller.
template <typename Request>
bool TonraProxy::carryOut(bool& flag, const char* name, int newState, bool& called) {
    if (!flag) return true;
    called = true;
    Request request;
    RPCResult result;
    if (RPCExecutor::shared().call(request, result) != 0) {
        DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "%s error.", name);
        return false;
    }
    if (newState >= 0) state_ = newState;
    flag = false;
    condition_.broadcast();
    return true;
}

// Handles whatever is pending, with `mutex_` held throughout, and returns -1 when a call fails.
// `called` tells the loop that something was sent.
int TonraProxy::processRequests(bool& called) {
    RPCExecutor& executor = RPCExecutor::shared();
    if (openRequested_) {
        called = true;
        DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "open audio rate=%d, channels=%d, bits=%d, bufsize=%d",
                   sampleRate_, channels_, bitsPerSample_, bufferSize_);
        // Chosen at each open, because `init` may have changed the format since the last one.
        payloadSize_ = bitsPerSample_ == kDsdBits ? kDsdPayload : bitsPerSample_ == 24 ? kPcm24Payload : kPcmPayload;
        DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo,
                   "DemoVer: 20160415, audio_payload_len=%d, RPC_PACKET_SIZE=%d, RPC_RESULT_PACKET_SIZE=%d",
                   payloadSize_, RPC_PACKET_SIZE, RPC_RESULT_PACKET_SIZE);
        // Drops a part block left over from earlier playback, which may be in another format.
        filled_ = 0;
        if (staging_.size() != static_cast<std::size_t>(payloadSize_))
            staging_.resize(static_cast<std::size_t>(payloadSize_));
        RPCOpenAudioDevice request(mediaType_, sampleRate_, channels_, bitsPerSample_, bufferSize_);
        RPCResult result;
        if (executor.call(request, result) != 0) {
            DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "%s error.", "RPCOpenAudioDevice");
            return -1;
        }
        DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "OpenAudioDevice()=%d",
                   static_cast<int>(static_cast<std::int8_t>(result.value)));
        if (!result.isTrue()) std::fprintf(stderr, "TonraPlayer: the device did not open its audio output\n");
        state_ = kPlaying;
        openRequested_ = false;
        condition_.broadcast();
    }
    if (pauseRequested_) DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "pausing...%d", state_);
    // The order is fixed: pause, resume, flush, close. The first failure skips the rest, as the
    // connection is given up anyway.
    if (!carryOut<RPCPauseOutputDMA>(pauseRequested_, "RPCPauseOutputDMA", kPaused, called) ||
        !carryOut<RPCResumeOutputDMA>(resumeRequested_, "RPCResumeOutputDMA", kPlaying, called) ||
        !carryOut<RPCResetAudioDMABuffer>(flushRequested_, "RPCResetAudioDMABuffer", -1, called) ||
        !carryOut<RPCCloseAudioDevice>(closeRequested_, "RPCCloseAudioDevice", kClosed, called)) {
        return -1;
    }
    if (iirBandwidth_ != lastBandwidth_) {
        if (firmwareVersion_ > kOldestFirmware) {
            called = true;
            RPCSetES9018SIIRBW request(iirBandwidth_);
            RPCResult result;
            if (executor.call(request, result) != 0) {
                DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "%s error.", "RPCSetES9018SIIRBW");
                return -1;
            }
            DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "RPCSetES9018SIIRBW set to %d, result:%d", iirBandwidth_,
                       result.int32Value());
        }
        // Also moved on for a device too old to take the setting, so that the difference is not
        // found again at every pass.
        lastBandwidth_ = iirBandwidth_;
    }
    if (rollOffSpeed_ != lastSpeed_) {
        if (firmwareVersion_ > kOldestFirmware) {
            called = true;
            RPCSetES9018SRFSPD request(rollOffSpeed_);
            RPCResult result;
            if (executor.call(request, result) != 0) {
                DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "%s error.", "RPCSetES9018SRFSPD");
                return -1;
            }
            DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "RPCSetES9018SRFSPD set to %d, result:%d", rollOffSpeed_,
                       result.int32Value());
        }
        lastSpeed_ = rollOffSpeed_;
    }
    return 0;
}

// staging_ and filled_ are only ever touched on the connection thread.
int TonraProxy::fillData() {
    RPCExecutor& executor = RPCExecutor::shared();
    RPCGetDMABufferAvailable query;
    RPCResult space;
    if (executor.call(query, space) != 0) {
        DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "RPCGetDMABufferAvailable rpc error.");
        return -1;
    }
    // Asked once per pass and then counted down by what is written, which saves a query for every
    // block.
    std::int32_t available = space.int32Value();
    std::int32_t payload = 0;
    std::int32_t lowWater = 0;
    AudioPlayer* player = nullptr;
    void* user = nullptr;
    AudioReadCallback read = nullptr;
    AudioEndCallback end = nullptr;
    {
        // Copied so that the callbacks can run without `mutex_`.
        AutoMutex lock(&mutex_);
        payload = payloadSize_;
        lowWater = lowWater_;
        player = player_;
        user = user_;
        read = readCallback_;
        end = endCallback_;
    }
    // There is no callback once the player has been released.
    if (read == nullptr || payload <= 0) return 0;
    for (;;) {
        {
            // Looked at between blocks, so that a caller waiting for a pause or close is not held
            // up until the device is full.
            AutoMutex lock(&mutex_);
            if (pauseRequested_ || closeRequested_) break;
        }
        // With a payload of 16256 and a low-water mark of 44100, 100000 free bytes fall to 83744,
        // 67488, 51232 and 34976, so four blocks are written.
        if (available < payload || available < lowWater) break;
        std::int32_t got = 0;
        bool wrote = false;
        // A block the device refused last time is still whole, so nothing is read and it goes
        // straight to the write.
        if (filled_ < payload) {
            got = read(user, staging_.data() + filled_, payload - filled_);
            if (got > 0) filled_ += got;
        }
        if (filled_ == payload) {
            RPCWritePCMDataToDMA write(std::span(staging_.data(), static_cast<std::size_t>(filled_)));
            RPCResult taken;
            if (executor.call(write, taken) != 0) {
                DEVICE_LOG(kPlayerLogSource, kDeviceLogError, "RPCWritePCMDataToDMA rpc err:%d", -1);
                return -1;
            }
            if (!taken.isTrue()) {
                // The block stays and is offered again first.
                DEVICE_LOG(kPlayerLogSource, kDeviceLogTrace, "RPCWritePCMDataToDMA return FALSE");
                return 0;
            }
            available -= filled_;
            filled_ = 0;
            wrote = true;
        }
        if (got < 0) {
            DEVICE_LOG(kPlayerLogSource, kDeviceLogInfo, "EOF....");
            // Nothing more will come to complete a part block, so it is sent short. A failure no
            // longer matters here, and the end is reported either way.
            if (filled_ > 0) {
                RPCWritePCMDataToDMA write(std::span(staging_.data(), static_cast<std::size_t>(filled_)));
                RPCResult ignored;
                executor.call(write, ignored);
                filled_ = 0;
            }
            if (end != nullptr) end(user, player);
            return 0;
        }
        // A part block is completed, and an output with nothing to give
        // asked again, at a later pass rather than in a busy loop.
        if (filled_ > 0 || (got == 0 && !wrote)) return 0;
    }
    return 0;
}

void TonraProxy::endConnection() {
    AutoMutex lock(&mutex_);
    state_ = kClosed;
    // `serve` resets `fd_` later and without a broadcast, so the cleared flags are what releases a
    // caller in `requestAndWait`.
    openRequested_ = pauseRequested_ = resumeRequested_ = closeRequested_ = flushRequested_ = false;
    condition_.broadcast();
}

int startTonraServer(TonraEventHandler eventHandler, void* eventUser, const char* logPath,
                     const TonraServerConfig& config) {
    if (eventHandler == nullptr) return -1;
    // Opened before the server starts, so that the messages of the start can reach the log.
    if (logPath != nullptr) openDeviceLog(kDeviceLogInfo, logPath);
    return TonraProxy::shared().startServer(eventHandler, eventUser, config);
}

int tonraServerPort() { return TonraProxy::shared().port(); }

std::int32_t apply_setting(const char* key, const char* value) { return TonraProxy::shared().applySetting(key, value); }

}  // namespace PlimoPlayer
