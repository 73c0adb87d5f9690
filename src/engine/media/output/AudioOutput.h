#pragma once

#include "engine/core/BlockPool.h"
#include "engine/core/EngineBytes.h"
#include "engine/core/Mutex.h"
#include "engine/media/decoder/AudioDecoder.h"
#include "engine/media/output/AudioPlayer.h"
#include "engine/media/output/EffectChain.h"
#include "engine/media/output/TimeSource.h"
#include "engine/record/AudioTypeInfo.h"
#include "engine/record/DecodeInfo.h"
#include "engine/record/Report.h"
#include "engine/resample/AudioParams.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace PlimoPlayer {

class AudioEffect;
class Listener;
class MediaSource;

/// The last stage of one song's pipeline: owns the decoder and the audio
/// player, holds the effect slots, volume, balance and start fade, and keeps
/// the playback clock. Subclasses supply how PCM is decoded and read.
///
/// Threads and locks: the controller's event thread opens, starts, pauses,
/// resumes, seeks, stops and deletes; host threads set volume, gain and
/// balance and read the position; the player's thread calls the read and
/// end callbacks; a subclass may add a decode thread. `playerLock_` guards
/// the player pointer and every call into the player except `stop`, which
/// runs after the lock is released so that it may wait for a refill in
/// progress; the read path never takes it. `seekLock_` guards the pending
/// seek time and is taken before `playerLock_` when both are needed. The
/// clock's lock is innermost. The controller's output lock is
/// taken before any of these, never after.
class AudioOutput {
public:
    /// `options` of `open`: the start fade is skipped.
    static constexpr std::int64_t kNoFadeIn = 4;
    /// `playerType` of `open` that makes the external-device player.
    static constexpr int kDevicePlayer = 2;
    /// The report of a player whose device failed while playing.
    static constexpr Report kOutputFailed = Report::of(ErrorReport::Output, 0);

    /// Makes the decoder for `track` (or for the raw or host PCM `info`
    /// describes when there is no track); the decoder settles the format
    /// from `request`. A start position above 0 is a seek already pending.
    AudioOutput(MediaSource* track, const AudioParams& request, std::int64_t startMs, std::int64_t endMs,
                const AudioTypeInfo_& info);
    virtual ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    /// Makes and prepares the player (none when `enable` is false): 0 on
    /// success, 1 when the data already ended, 2 or 3 when decoding failed
    /// or was cancelled, -1 for a DSD track without the device player, or
    /// the player's own failure.
    virtual int open(bool enable, int playerType, std::int64_t options);
    int start(bool internal);
    /// `internal`: the output pauses by itself; otherwise the user paused.
    int pause(bool internal);
    int resume(bool internal);
    /// Records the seek for the decode side, moves the clock and begins the
    /// player's seek (not when the decoder is at its end). Returns 0.
    virtual int seekTo(std::int64_t ms);
    virtual void stop();
    int flush();
    /// Only a non-null effect for track 0 while a slot is free: 1, else 0.
    int addEffect(AudioEffect* effect, int trackIndex);
    /// Gain in dB steps: 10^(g/20) from -24 to 0, 10^(g/10) above, mute below -24.
    void setGain(int gain);
    void setBalance(float left, float right);
    void setVolume(float volume);
    virtual bool isCacheOutput() const { return false; }
    std::int64_t getCurrentPosition();

    void setListener(Listener* listener) { listener_ = listener; }
    void setDecodeInfo(const _DecodeInfo& info);
    /// The start fade: from `gainDb` up in steps of `stepDb` per pulled block.
    void setFade(int gainDb, int stepDb);
    /// The start fade of a song's first output.
    static constexpr int kStartFadeDb = -30;
    static constexpr int kStartFadeStepDb = 3;
    TimeSource* clock() { return &clock_; }
    const AudioParams& params() const { return params_; }
    float volume() const { return volume_; }
    float balanceLeft() const { return balanceLeft_; }
    float balanceRight() const { return balanceRight_; }

    /// Fills up to `length` bytes for the player: the byte count, or -1 when
    /// playback has ended. Runs on the player's thread.
    virtual int read(void* destination, int length) = 0;

protected:
    /// The next block of PCM in the output format with its length and time
    /// in microseconds; null when none. Runs on the decode side.
    virtual EngineBytes decodeBlock(int* length, std::int64_t* ptsUs) = 0;

    /// Sends the report to the listener's statusChanged.
    void report(const Report& sent);
    bool playerSupportsVolume();
    /// Stops and deletes the player, so that no callback can reach a
    /// subclass that is going away.
    void destroyPlayer();

    AudioParams params_;
    TimeSource clock_;
    // Decoded blocks come from here and go back when the player has taken
    // them; it outlives the decoder and every queue of blocks.
    BlockPool blockPool_;
    std::unique_ptr<AudioDecoder> decoder_;
    Listener* listener_ = nullptr;  // not owned; set before open
    std::atomic<int> endState_{0};
    // The pending seek: its time under seekLock_, its mode readable anywhere.
    std::int64_t pendingSeekMs_ = 0;
    std::atomic<int> pendingSeek_{0};
    Mutex seekLock_;
    Mutex playerLock_;
    EffectChain effects_;
    std::atomic<float> volume_{1.0f};
    std::atomic<float> balanceLeft_{1.0f};
    std::atomic<float> balanceRight_{1.0f};
    // Set before open; afterwards only the player's thread changes them.
    int fadeGainDb_ = 0;
    int fadeStepDb_ = 1;
    const std::int64_t endMs_;
    std::atomic<bool> endReported_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> playerMade_{false};
    std::atomic<bool> userPaused_{false};
    const AudioTypeInfo_ audioInfo_;
    _DecodeInfo decodeInfo_{};
    std::atomic<std::int64_t> seekBaseMs_{0};
    std::unique_ptr<AudioPlayer> player_;  // guarded by playerLock_

private:
    static std::int32_t readCallback(void* user, void* buffer, std::int32_t capacity);
    static void endCallback(void* user, void* player);
    AudioPlayerFormat playerFormat() const;
};

}  // namespace PlimoPlayer
