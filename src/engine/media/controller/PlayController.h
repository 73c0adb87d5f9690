#pragma once

#include "engine/core/EventQueue.h"
#include "engine/core/Mutex.h"
#include "engine/media/controller/PlayDataInfo.h"
#include "engine/media/extractor/FFMPEGExtractor.h"
#include "engine/media/extractor/HttpOptions.h"
#include "engine/media/output/AudioOutput.h"
#include "engine/record/DecodeInfo.h"
#include "engine/record/Listener.h"
#include "engine/record/Report.h"
#include "engine/resample/AudioParams.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace PlimoPlayer {

class AudioEffect;

/// What a play controller is doing. A `StateReport::StateChanged` report
/// carries the number as its ext2.
enum class EngineState : std::int32_t {
    Idle = 0,
    SourceSet = 1,
    /// The pipeline (source, demuxer, output) is built; ready to prepare.
    PipelineBuilt = 2,
    Preparing = 3,
    /// The output is open and pre-buffered; not yet playing.
    Ready = 4,
    Playing = 5,
    Paused = 6,
    Failed = 7,
    /// The stop ran: the host's, a new data source's or the song's end's.
    Stopped = 8,
};

/// The report of a change to `state`.
constexpr Report stateChanged(EngineState state) {
    return Report::of(StateReport::StateChanged, static_cast<std::int32_t>(state));
}

/// The engine's command object, one per player. Host calls turn into events
/// that run one at a time, in order, on the controller's event thread, which
/// builds, runs and tears down one song's pipeline (data source, demuxer,
/// audio output) and reports states, completion and errors to the host's
/// listener.
///
/// Threads and locks: host operations come from any thread and never wait
/// for the event thread. `outputLock_` guards the output, the seek target
/// and the last position; `extractorLock_` the demuxer and the http
/// settings; `effectLock_` the effect slots; `sourceLock_` the source
/// pointer (a source's blocking `open` runs outside it, so the host's stop
/// can always reach the source); `listenerLock_` the listener, held while a
/// report is sent. Host operations take them one at a time; the output's
/// locks are only ever taken inside `outputLock_`. Reports arrive on the
/// event thread or an output's threads; a listener must not wait for the
/// event thread.
class PlayController {
public:
    static constexpr int kEffectSlots = 32;
    static constexpr int kPendingCommands = 32;

    PlayController();
    /// Stops, then lets every pending command run before the thread ends.
    ~PlayController();
    PlayController(const PlayController&) = delete;
    PlayController& operator=(const PlayController&) = delete;

    /// Stops the current song and queues the new one: 0, or -1 for a url
    /// longer than 1023 bytes.
    int setDataSource(const char* url, const AudioTypeInfo_& info, std::int64_t startMs, std::int64_t endMs);
    /// The same for a host-made stream source, which the controller owns now.
    int setDataSource(DataSourcePtr streamSource, const AudioTypeInfo_& info, std::int64_t startMs, std::int64_t endMs,
                      const char* songHash = nullptr);
    void prepareAsync();
    /// Dropped at the call while playing.
    void start();
    void pause();
    void stop();
    void seekTo(std::int64_t ms);

    std::int64_t getDuration();
    std::int64_t getCurrentPosition();
    EngineState getStatus() const { return state_; }
    /// The format the current output plays, or the one asked of the next
    /// output while there is none.
    AudioParams getOutputParams();
    /// 0 plays once; n > 0 repeats n more times; negative repeats for ever.
    void setLoopCount(std::int32_t count) { loopCount_ = count; }
    std::int32_t getLoopCount() const { return loopCount_; }

    void setVolume(float volume);
    /// Negative values count five times.
    void setVolumeGain(std::int32_t value, std::int32_t trackIndex);
    void setBalance(float left, float right);
    /// Registers an effect for this and every later song; false for a null
    /// effect or when all slots are taken.
    bool addAudioEffect(AudioEffect* effect, std::int32_t trackIndex);
    void setListener(Listener* listener);
    void setCanUseSeekByte(bool allowed);
    /// The extra request header for the media library's own requests, or
    /// none (null). Refuses (false) a text that is too long or not one line.
    bool setUnicomProxy(const char* text);
    /// The proxy "http://host:port" for the media library's own requests;
    /// a null host or port 0 removes it. Refuses (false) a proxy text that
    /// would not fit 63 bytes, or a host that is not one line.
    bool setProxyServer(const char* host, std::int32_t port);

private:
    class InnerListener final : public Listener {
    public:
        explicit InnerListener(PlayController* owner) : owner_(owner) {}
        void statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) override;
        void messageChanged(std::int32_t, std::int32_t, std::int32_t, const char*) override {}
        void messageChangedWithId(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* id) override;

    private:
        PlayController* const owner_;
    };

    struct EffectSlot {
        AudioEffect* effect = nullptr;
        std::int32_t track = 0;
    };

    void post(std::function<void()> run, std::function<void()> dropped = {});
    void report(const Report& sent);
    void reportWithId(const Report& sent);
    Listener* currentListener();
    HttpOptions currentHttp();
    bool stoppedByOwner() const;
    bool quiet() const { return stopsPending_ > 0 || pausesPending_ > 0; }

    // Event thread.
    void onDataSource(PlayDataInfo& data);
    bool openUrl(const PlayDataInfo& data);
    void prepare(const PlayDataInfo& data);
    std::unique_ptr<AudioOutput> makeOutput(const AudioParams& request, int profile, const PlayDataInfo& data);
    void onPrepareAsync();
    void onStart();
    void onPause();
    void onSeek(std::int64_t ms);
    void onStop(bool reportStop);
    void onCompletion();
    // The player's device failed while playing.
    void onOutputFailure();
    void seekOutput(std::int64_t ms);

    Listener* listener_ = nullptr;
    Mutex outputLock_;
    Mutex extractorLock_;
    Mutex effectLock_;
    Mutex sourceLock_;
    Mutex listenerLock_;
    InnerListener innerListener_{this};
    DataSourcePtr source_;
    std::unique_ptr<FFMPEGExtractor> extractor_;
    std::unique_ptr<AudioOutput> output_;
    std::array<EffectSlot, kEffectSlots> effects_{};
    AudioParams outputParams_;
    AudioTypeInfo_ audioInfo_{};
    std::string url_;
    std::string songHash_;
    std::atomic<EngineState> state_{EngineState::Idle};
    std::atomic<std::int32_t> loopCount_{0};
    float volume_ = -1;       // under outputLock_; -1 = never set
    float balanceLeft_ = -1;  // under outputLock_
    float balanceRight_ = -1;
    _DecodeInfo decodeInfo_{};
    std::int64_t lastPosition_ = 0;  // under outputLock_
    bool seekPending_ = false;       // under outputLock_
    std::int64_t seekTarget_ = -1;   // under outputLock_
    std::atomic<std::int64_t> rawDuration_{0};
    std::optional<bool> canUseSeekByte_;  // under extractorLock_
    HttpOptions http_;                    // under extractorLock_
    // Commands posted and not yet run: while a stop or pause waits, the end
    // of the song is not reported. A dropped command undoes its count.
    std::atomic<int> stopsPending_{0};
    std::atomic<int> pausesPending_{0};
    std::atomic<int> seeksPending_{0};
    // Last, so that the event thread ends before anything it uses goes.
    EventQueue eventQueue_{kPendingCommands};
};

}  // namespace PlimoPlayer
