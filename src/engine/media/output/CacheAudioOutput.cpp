/*
 * A decode thread turns the track into PCM blocks in a ring, and the player's pull drains that
 * ring through effects and gain into the caller's buffer. The two sides steer each other through
 * shared marks (a pending seek, `exit_`, `rebuffering_`, `endState_`), with `wakeCondition_`
 * rousing the decode thread. The queued byte count, held against the thresholds, decides when
 * opening may finish, when a dry spell ends and when decoding rests. A seek is carried out on the
 * decode thread, which empties the ring and raises `seekGeneration_`; the read side drops its
 * leftover bytes when it sees the new number.
 */
#include "engine/media/output/CacheAudioOutput.h"

#include "engine/media/extractor/MediaSource.h"
#include "engine/media/output/RealtimePriority.h"
#include "engine/resample/Volume.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace PlimoPlayer {

namespace {
// Empty passes in a row (the codec wants more input, a stream has nothing
// yet) before the decode thread rests briefly instead of spinning.
constexpr int kEmptyPassesBeforeRest = 16;
// The rest is a timed wait on `wakeCondition_`, so the signal of a seek or stop cuts it short.
constexpr int kEmptyPassRestMs = 5;

// Scales interleaved 16-bit pairs in place. An odd last sample is left as it is: 10 bytes give a
// count of 5, so samples 0 to 3 are scaled and sample 4 is not. The product becomes an int before
// it is clamped, because a gain above 1 can leave the 16-bit range: 30000 at 1.5 is 45000.
void scaleStereo(char* data, int length, float left, float right) {
    auto* samples = reinterpret_cast<std::int16_t*>(data);
    const int count = length / 2;
    for (int i = 0; i + 1 < count; i += 2) {
        samples[i] = Volume::clamp16(static_cast<int>(static_cast<float>(samples[i]) * left));
        samples[i + 1] = Volume::clamp16(static_cast<int>(static_cast<float>(samples[i + 1]) * right));
    }
}
}  // namespace

// `thresholds_` is computed from `params_`, which belongs to the base. Bases are initialised
// before members, so the format is settled by then.
CacheAudioOutput::CacheAudioOutput(MediaSource* track, std::int32_t profile, std::int64_t startMs, std::int64_t endMs,
                                   const AudioTypeInfo_& info, const AudioParams& request)
    : AudioOutput(track, request, startMs, endMs, info),
      thresholds_(BufferThresholds::forProfile(profile, params_.sampleRate, params_.channels, info)) {
    setFade(kStartFadeDb, kStartFadeStepDb);
}

CacheAudioOutput::~CacheAudioOutput() {
    // `exit_` doubles as the mark that `stop` has already run.
    if (!exit_) stop();
    // The player goes before the ring and buffers its reads use.
    destroyPlayer();
}

int CacheAudioOutput::open(bool enable, int playerType, std::int64_t options) {
    report(Report::of(StateReport::BufferingBegan));
    // A start of 0 dB means no fade, since `applyVolume` takes its fade branch only for a gain
    // below 0.
    if (!enable || (options & kNoFadeIn) != 0) setFade(0, 1);
    if (startDecodeThread(decodeThread_, decodeMain, this) != 0) return -1;
    // Set only once the thread exists, so that `stop` does not join a thread that failed to start.
    open_ = true;
    {
        // `ready_` is raised by a full pre-buffer, but also by the end of the data or a decode
        // error, so a song too short to fill the buffer still gets past this wait.
        AutoMutex lock(&bufferLock_);
        while (!ready_) readyCondition_.wait(bufferLock_);
    }
    const int result = AudioOutput::open(enable, playerType, options);
    // Asked after the base has opened the player; `applyVolume` uses the answer to decide whether
    // the samples must carry the volume.
    playerHasVolume_ = playerSupportsVolume();
    return result;
}

// The signal follows the base call because the decode thread tests `pendingSeek_` when it wakes.
// Signalled first, it could find the old value and go back to sleep.
int CacheAudioOutput::seekTo(std::int64_t ms) {
    AudioOutput::seekTo(ms);
    AutoMutex lock(&bufferLock_);
    wakeCondition_.signal();
    return 0;
}

void CacheAudioOutput::stop() {
    // `exit_` goes up before the signal, and the signal is sent under the lock. A waiter therefore
    // either sees `exit_` in its test or is already asleep when the signal comes.
    exit_ = true;
    {
        AutoMutex lock(&bufferLock_);
        wakeCondition_.signal();
    }
    // The decode thread is joined before the player stops, so that no
    // decode-side player call runs beside the player's stop.
    if (open_) {
        decodeThread_.stop();
        open_ = false;
    }
    AudioOutput::stop();
}

void* CacheAudioOutput::decodeMain(void* self) {
    pthread_setname_np(pthread_self(), "Decode");
    static_cast<CacheAudioOutput*>(self)->decodeLoop();
    return nullptr;
}

void CacheAudioOutput::decodeLoop() {
    while (!exit_) {
        if (takePendingSeek()) discardForSeek();
        int length = 0;
        std::int64_t ptsUs = 0;
        EngineBytes block = decodeBlock(&length, &ptsUs);
        // A seek is spent after one `decodeBlock` call, whatever that call returned, so the next
        // pass reads on from the new position. Until `seekRunning_` falls, `read` answers 0 bytes.
        takenSeek_ = 0;
        takenSeekMs_ = 0;
        seekRunning_ = false;
        if (block) {
            emptyPasses_ = 0;
            decodedAny_ = true;
            queueBlock(std::move(block), length, ptsUs);
        } else {
            afterEmptyPass();
        }
    }
}

// A mark below 2 is no request for this thread. Position and mark are moved to the decode thread's
// own fields under `seekLock_`, so a later seek is taken as a new one by the next pass.
bool CacheAudioOutput::takePendingSeek() {
    AutoMutex lock(&seekLock_);
    if (pendingSeek_ < 2) return false;
    takenSeekMs_ = pendingSeekMs_;
    takenSeek_ = pendingSeek_;
    sought_ = true;
    // Busy before the pending mark goes, so that reads never see neither.
    seekRunning_ = true;
    pendingSeekMs_ = 0;
    pendingSeek_ = 0;
    return true;
}

void CacheAudioOutput::discardForSeek() {
    if (started_ && !paused_) {
        pause(true);
        // Remembers that the seek made this pause, so that `resumeAfterSeek` leaves a pause from
        // elsewhere alone.
        pausedForSeek_ = true;
    }
    flush();
    {
        AutoMutex lock(&bufferLock_);
        blocks_.flush();
        queuedBytes_ = 0;
    }
    // Raised only after the ring is empty. Otherwise a read already past its `seekBusy` test could
    // note the new number and still take old blocks into its buffers.
    ++seekGeneration_;
    // The mark starts out true and falls only here, so `BufferFilled` is reported once per seek
    // and not for the first fill.
    seekReported_ = false;
    decodeErrorReported_ = false;
    effects_.flush();
}

// `ready_` is never lowered again, so fills after the first one go through `resumeAfterSeek` in
// `queueBlock` instead.
void CacheAudioOutput::markReady() {
    AutoMutex lock(&bufferLock_);
    ready_ = true;
    readyCondition_.signal();
}

void CacheAudioOutput::resumeAfterSeek() {
    if (!pausedForSeek_) return;
    if (!userPaused_) resume(false);
    pausedForSeek_ = false;
}

// Resumes only a pause that the underrun made and that the user has not since asked for. Both
// marks fall while the lock is held, so `pauseForRebuffer` cannot pause the player between the
// resume and the clearing.
void CacheAudioOutput::endRebuffering() {
    report(Report::of(StateReport::BufferingEnded));
    AutoMutex lock(&playerLock_);
    if (rebufferPaused_ && !userPaused_ && player_) {
        player_->resume(false);
        paused_ = false;
    }
    rebufferPaused_ = false;
    rebuffering_ = false;
}

void CacheAudioOutput::pauseForRebuffer() {
    if (playerLock_.tryLock() != 0) return;
    // `rebuffering_` is tested again under the lock, because the decode thread may have ended the
    // rebuffering in the meantime. A pause made after that would have nobody to lift it.
    if (rebuffering_ && !rebufferPaused_ && started_ && !paused_ && player_) {
        player_->pause(true);
        paused_ = true;
        rebufferPaused_ = true;
    }
    playerLock_.unlock();
}

void CacheAudioOutput::queueBlock(EngineBytes block, int length, std::int64_t ptsUs) {
    int count = 0;
    std::int64_t queued = 0;
    bool wasReady = false;
    {
        AutoMutex lock(&bufferLock_);
        // A full ring never drops decoded audio: wait for the player to take
        // a block. A seek or stop makes this block worthless.
        while (!exit_ && pendingSeek_ < 2 && blocks_.size() >= kRingBlocks) wakeCondition_.wait(bufferLock_);
        if (exit_ || pendingSeek_ >= 2) return;
        // The ring takes over the raw pointer, and `takeBlock` wraps it again with the ring's
        // deleter. Times are kept in whole milliseconds: 1234567 us becomes 1234.
        count = blocks_.push(block.release(), length, static_cast<int>(ptsUs / 1000));
        queuedBytes_ += length;
        queued = queuedBytes_;
        wasReady = ready_;
    }
    // A full ring counts as reaching every threshold. 1024 blocks of 100 bytes hold only 102400
    // bytes, and if `start` were higher, waiting for more would never end.
    const bool full = count >= kRingBlocks;
    if (queued >= thresholds_.start || full) {
        if (!wasReady) {
            report(Report::of(StateReport::BufferingEnded));
            markReady();
        } else {
            resumeAfterSeek();
        }
        if (!seekReported_) {
            seekReported_ = true;
            report(Report::of(ReportMessage::BufferFilled));
        }
    }
    if ((queued >= thresholds_.resume || full) && rebuffering_) endRebuffering();
    if (queued < thresholds_.highWater && !full) return;
    waitForWork(false);
}

void CacheAudioOutput::afterEmptyPass() {
    // A song that ends before any audio (a file cut after its header) did
    // not play: it failed to decode. After a seek, nothing may be left.
    if (endState_ == AudioDecoder::kEndOfStream && !decodedAny_ && !sought_) endState_ = AudioDecoder::kBadFrame;
    switch (endState_) {
        // `kOk` without a block is just a pass that gave nothing, so decoding goes on.
        case AudioDecoder::kOk: backOff(); return;
        case AudioDecoder::kEndOfStream:
            // What the ring holds now is all there will be, so playback resumes whether or not a
            // threshold was reached.
            resumeAfterSeek();
            if (!seekReported_) {
                seekReported_ = true;
                report(Report::of(ReportMessage::BufferFilled));
            }
            if (rebuffering_) endRebuffering();
            break;
        default: break;
    }
    // Frees an `open` that is still waiting when the data ended or failed before the pre-buffer
    // was full.
    markReady();
    waitForWork(true);
}

void CacheAudioOutput::backOff() {
    // Only a decoded block resets the count: passes 1 to 15 return at once, and the 16th and each
    // later one rests.
    if (++emptyPasses_ < kEmptyPassesBeforeRest) return;
    AutoMutex lock(&bufferLock_);
    if (!exit_ && pendingSeek_ < 2) wakeCondition_.waitFor(bufferLock_, kEmptyPassRestMs);
}

void CacheAudioOutput::waitForWork(bool atEnd) {
    AutoMutex lock(&bufferLock_);
    // A read that ran dry after this thread last looked must be answered:
    // the player stays paused until this thread ends the rebuffering.
    while (!exit_ && pendingSeek_ < 2 && !rebuffering_ &&
           (atEnd || queuedBytes_ >= thresholds_.highWater || blocks_.size() >= kRingBlocks)) {
        wakeCondition_.wait(bufferLock_);
    }
}

EngineBytes CacheAudioOutput::decodeBlock(int* length, std::int64_t* ptsUs) {
    *length = 0;
    *ptsUs = 0;
    if (stopping_ || !decoder_) return nullptr;
    if (endReported_ && takenSeek_ != 0) endReported_ = false;  // a song that ended can end again
    ReadOptions options;
    if (takenSeek_ != 0) options.setSeekTo(takenSeekMs_, ReadOptions::kSeekTo);
    int size = 0;
    int status = AudioDecoder::kOk;
    FrameFormat input;
    EngineBytes block = decoder_->read(&size, ptsUs, &status, &input, nullptr, takenSeek_ != 0 ? &options : nullptr);
    endState_ = status;
    if (status == AudioDecoder::kOk && block && decoder_->isPCMOutput()) {
        const bool sameAsOutput = input.sampleRate == params_.sampleRate && input.channels == params_.channels &&
                                  input.sampleFormat == params_.sampleFormat;
        if (!sameAsOutput) {
            const AudioParams in{input.sampleRate, input.channels, input.sampleFormat};
            // The resampler is kept from block to block because its filter holds samples between
            // calls. It is made anew when the input format changes within the track.
            if (!formatResampler_ || !formatResampler_->matchesInput(&in)) {
                formatResampler_ = std::make_unique<FFMPEGResampler>(&in, &params_);
                formatResampler_->setBlockPool(&blockPool_);
            }
            block = formatResampler_->resample(block.get(), size, &size);
            if (!block) size = 0;
        }
        // Kept for the drained tail, which has no time of its own.
        if (block) lastPtsUs_ = *ptsUs;
    } else if (status == AudioDecoder::kEndOfStream && formatResampler_ && takenSeek_ == 0) {
        // The song's last frames are still inside the resampler's filter.
        block = formatResampler_->drain(&size);
        // With the resampler gone, the next end-of-stream pass yields no block, so the tail is
        // drained once.
        formatResampler_.reset();
        *ptsUs = lastPtsUs_;
        if (!block) size = 0;
    }
    if (takenSeek_ != 0) {
        AutoMutex lock(&playerLock_);
        if (player_) player_->seekTo(-1);
    }
    *length = size;
    return intoPool(std::move(block), size);
}

// The ring's deleter hands blocks back to `blockPool_`, so a block from elsewhere is copied before
// it may be queued. If the pool gives nothing, the null result counts as an empty pass.
EngineBytes CacheAudioOutput::intoPool(EngineBytes block, int length) {
    // A host's PCM comes from the host's own allocation.
    if (!block || block.get_deleter().pool == &blockPool_) return block;
    EngineBytes pooled = blockPool_.take(static_cast<std::size_t>(length));
    if (pooled) std::memcpy(pooled.get(), block.get(), static_cast<std::size_t>(length));
    return pooled;
}

EngineBytes CacheAudioOutput::takeBlock(int* length) {
    // Noted before the pop, so that a block from the old position does not move the clock while a
    // seek waits.
    const bool seekPending = pendingSeek_ >= 2;
    int timeMs = 0;
    EngineBytes block(nullptr, blocks_.deleter());
    {
        AutoMutex lock(&bufferLock_);
        block.reset(blocks_.popup(length, &timeMs));
        if (block) queuedBytes_ -= *length;
    }
    if (block && !seekPending) clock_.setNow(timeMs);
    const bool pastEnd = endMs_ > 0 && block && timeMs >= endMs_;
    const bool dataEnded = !block && endState_ == AudioDecoder::kEndOfStream;
    // With a player the end callback reports the end, after its last buffer.
    if ((pastEnd || dataEnded) && !playerMade_ && !endReported_.exchange(true)) {
        report(Report::of(ReportMessage::Completed));
    }
    if (!block) {
        // One copy serves all the tests below, since the decode thread may change the state
        // between them.
        const int state = endState_;
        if (state == AudioDecoder::kBadFrame) {
            // Once per error: the player asks again every 100 ms.
            if (!decodeErrorReported_.exchange(true)) report(Report::of(ErrorReport::Unplayable, 0));
        } else if ((state == AudioDecoder::kOk || state == MediaSource::kCancelled) && started_ && !paused_) {
            if (!rebuffering_.exchange(true)) report(Report::of(StateReport::BufferingBegan));
            pauseForRebuffer();
        }
    }
    // Sent after `rebuffering_` was raised, also when no block was found, so that `waitForWork`
    // sees the dry ring and lets decoding go on.
    AutoMutex lock(&bufferLock_);
    wakeCondition_.signal();
    return block;
}

// Returns the bytes delivered, 0 when there is nothing yet, and -1 at the end. Effects may change
// the length of a piece, so their output goes through `outBuffer_`, where any surplus waits for
// the next call.
int CacheAudioOutput::read(void* destination, int length) {
    if (seekBusy()) return 0;
    const std::uint32_t generation = seekGeneration_;
    if (generation != seenGeneration_) {
        outBuffer_.reset();
        workBuffer_.reset();
        seenGeneration_ = generation;
    }
    workBuffer_.reserve(length);
    // Leftovers in both buffers count. For a length of 4096 with 1000 bytes in `workBuffer_` and
    // 96 in `outBuffer_`, 3000 are needed; one block of 4608 covers that and leaves 1512 in
    // `workBuffer_`.
    int need = length - (outBuffer_.size() + workBuffer_.size());
    while (need > 0) {
        int blockLength = 0;
        const EngineBytes block = takeBlock(&blockLength);
        if (!block || blockLength == 0) break;
        workBuffer_.write(reinterpret_cast<const char*>(block.get()), blockLength);
        need -= blockLength;
        if (exit_) break;
    }
    int n = std::min(length, workBuffer_.size());
    if (static_cast<int>(scratch_.size()) < n) scratch_.resize(static_cast<std::size_t>(n));
    n = workBuffer_.read(scratch_.data(), n);
    char* data = scratch_.data();
    // `data` may come to point into this buffer, so it has to outlive the write to `outBuffer_`.
    EngineBytes adopted;
    if (n > 0 && decoder_ && decoder_->isPCMOutput()) {
        n = effects_.run(data, n, audioInfo_.audioType == AudioTypeInfo_::kSourceOwnFormat, &adopted, &data);
        applyVolume(data, n);
    }
    if (n > 0) outBuffer_.write(data, n);
    const int r = outBuffer_.read(static_cast<char*>(destination), length);
    // The seek is checked again because one may have arrived during this read; answering -1 would
    // then end a song that is about to go on.
    if (r <= 0 && endState_ == AudioDecoder::kEndOfStream && !seekBusy()) return -1;
    if (endMs_ > 0 && clock_.now() >= endMs_) return -1;
    return r;
}

void CacheAudioOutput::applyVolume(char* data, int length) {
    if (length <= 0) return;
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    const float volume = volume_;
    const float left = balanceLeft_;
    const float right = balanceRight_;
    const bool stereo = params_.channels == 2;
    // A volume above 1 is applied to the samples even when the player has its own volume control.
    if (!playerHasVolume_ || volume > 1.0f) {
        if (fadeGainDb_ < 0) {
            // No balance during the fade.
            Volume::changeBufferVolume(bytes, length, static_cast<float>(std::pow(10.0, fadeGainDb_ / 20.0)) * volume);
            // The gain rises once per call, not per sample. From -20 dB with a step of 5, the
            // calls use -20, -15, -10 and -5, then the fade is over; -20 dB is a factor of 0.1.
            fadeGainDb_ = std::min(0, fadeGainDb_ + fadeStepDb_);
        } else if (stereo) {
            if (left * volume != 1.0f || right * volume != 1.0f)
                scaleStereo(data, length, left * volume, right * volume);
        } else if (volume != 1.0f) {
            Volume::changeBufferVolume(bytes, length, volume);
        }
    } else if (stereo && (left != 1.0f || right != 1.0f)) {
        // The player applies the volume itself.
        scaleStereo(data, length, left, right);
    }
}

}  // namespace PlimoPlayer
