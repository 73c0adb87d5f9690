#pragma once

#include "engine/core/ArrayBuffer.h"
#include "engine/core/Condition.h"
#include "engine/core/EngineBytes.h"
#include "engine/core/Mutex.h"
#include "engine/core/TQueue.h"
#include "engine/core/Thread.h"
#include "engine/media/decoder/AudioDecoder.h"
#include "engine/media/output/AudioOutput.h"
#include "engine/media/output/BufferThresholds.h"
#include "engine/resample/FFMPEGResampler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// The output every song plays through: a decode thread of its own decodes
/// and converts ahead into a ring of PCM blocks; the player's thread pulls
/// bytes through `read`, which takes blocks, runs the effects and applies
/// fade, volume and balance. Pre-buffering, resuming after an underrun and
/// the decoder's rest follow byte thresholds set by the buffering profile.
///
/// Threads: the event thread opens (starting the decode thread and waiting
/// for the pre-buffer), seeks, stops (joining the decode thread) and
/// deletes; the decode thread runs the loop and every player call the
/// decode side makes; the player's thread reads. When `read` runs dry it
/// pauses the player only if it gets the player lock without waiting, and
/// tries again at the next read otherwise, so a stop that holds the lock
/// while it waits for the read can never deadlock with it.
///
/// Locks: `bufferLock_` guards the queued byte count (which always equals
/// the ring's content), `ready_` and the waits on both conditions; the
/// ring's own lock is taken inside it. No base lock is ever taken while
/// `bufferLock_` is held, and reports are sent outside it.
class CacheAudioOutput final : public AudioOutput {
public:
    static constexpr int kRingBlocks = 1024;

    CacheAudioOutput(MediaSource* track, std::int32_t profile, std::int64_t startMs, std::int64_t endMs,
                     const AudioTypeInfo_& info, const AudioParams& request);
    ~CacheAudioOutput() override;

    /// Reports that buffering began, starts the decode thread, waits until the
    /// pre-buffer is full or the data ended, then makes the player.
    int open(bool enable, int playerType, std::int64_t options) override;
    int seekTo(std::int64_t ms) override;
    void stop() override;
    bool isCacheOutput() const override { return true; }

    /// The player's pull (also usable without a player): see `AudioOutput`.
    int read(void* destination, int length) override;

    const BufferThresholds& thresholds() const { return thresholds_; }

protected:
    EngineBytes decodeBlock(int* length, std::int64_t* ptsUs) override;

private:
    static void* decodeMain(void* self);
    void decodeLoop();
    bool takePendingSeek();
    void discardForSeek();
    void queueBlock(EngineBytes block, int length, std::int64_t ptsUs);
    void afterEmptyPass();
    void endRebuffering();
    void resumeAfterSeek();
    void markReady();
    // Waits until there is work: at the end of the data only a seek or exit
    // is work; otherwise also room below the high-water mark.
    void waitForWork(bool atEnd);
    void backOff();

    bool seekBusy() const { return pendingSeek_ >= 2 || seekRunning_; }
    EngineBytes takeBlock(int* length);
    EngineBytes intoPool(EngineBytes block, int length);
    void pauseForRebuffer();
    void applyVolume(char* data, int length);

    // Every block in the ring is from the base's pool.
    TQueue<std::uint8_t, EngineBytesRelease> blocks_{kRingBlocks, EngineBytesRelease{&blockPool_}};
    Thread decodeThread_;
    Mutex bufferLock_;
    Condition readyCondition_;
    Condition wakeCondition_;
    bool ready_ = false;            // under bufferLock_
    std::int64_t queuedBytes_ = 0;  // under bufferLock_
    const BufferThresholds thresholds_;
    std::atomic<bool> exit_{false};
    bool open_ = false;  // event thread

    // Decode thread only.
    bool pausedForSeek_ = false;
    bool seekReported_ = true;
    std::int64_t takenSeekMs_ = 0;
    int takenSeek_ = 0;
    int emptyPasses_ = 0;
    bool decodedAny_ = false;
    bool sought_ = false;
    std::unique_ptr<FFMPEGResampler> formatResampler_;
    std::int64_t lastPtsUs_ = 0;  // of the newest converted block
    FrameFormat resamplerInput_;

    // The read path ran dry; and it paused the player for that (both
    // change under playerLock_ once the output plays).
    std::atomic<bool> rebuffering_{false};
    bool rebufferPaused_ = false;
    // A seek taken by the decode thread and not yet carried out.
    std::atomic<bool> seekRunning_{false};
    // Counts seeks, so that the read path drops its stale bytes.
    std::atomic<std::uint32_t> seekGeneration_{0};
    std::atomic<bool> playerHasVolume_{false};
    // The decode error was reported since it came (or since the last seek).
    std::atomic<bool> decodeErrorReported_{false};

    // Player thread only.
    std::uint32_t seenGeneration_ = 0;
    ArrayBuffer outBuffer_;
    ArrayBuffer workBuffer_;
    std::vector<char> scratch_;
};

}  // namespace PlimoPlayer
