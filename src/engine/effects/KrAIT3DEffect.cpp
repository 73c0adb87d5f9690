/*
 * Feeds 16-bit audio through a binaural renderer and a leveller while two sources circle the
 * listener. In process() the data goes through toRender, inputFifo, render, renderedFifo,
 * fromRender and post into heldOutput_, and from there to the caller. A format equal to the
 * renderer's needs no converters, and their steps are then skipped. onEnableChanged() posts a
 * build request to the worker, and buildRenderer() installs the result under mLock if renderWanted
 * still holds. requestLock_ guards the request flags and may be taken inside mLock, not the other
 * way round.
 */
#include "engine/effects/KrAIT3DEffect.h"

#include "engine/effects/dsp/KrAIT3DRender.h"
#include "engine/resample/AudioParams.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace PlimoPlayer {

namespace {

constexpr int kRenderRate = KrAIT3DRender::kSampleRate;
constexpr int kRenderChannels = 2;
constexpr int kBlockFrames = 128;
// 128 frames of two 16-bit samples make 512 bytes.
constexpr int kBlockBytes = kBlockFrames * kRenderChannels * 2;
constexpr int kBlocksPerStep = 34;
constexpr float kStepDegrees = 2.5f;
constexpr int kS16 = 1;

// Blocks of one length still vary by a rendered block and by the
// converters' held samples; growing with this much to spare keeps such
// jitter from allocating again in steady playback.
constexpr int kGrowthSlack = 4 * kBlockBytes;

std::uint8_t* asBytes(char* data) { return reinterpret_cast<std::uint8_t*>(data); }

char* reserveWithSlack(ReusedBuffer& buffer, int length) {
    if (buffer.size() < length) buffer.reserve(length + kGrowthSlack);
    return buffer.reserve(length);
}

}  // namespace

KrAIT3DEffect::KrAIT3DEffect() : post(SurroundProcessor::make()) {
    limiterLeft.Reset();
    limiterRight.Reset();
}

// The order matters: clearing renderWanted keeps a build in progress from being installed, and
// stopping_ with the signal ends the worker's wait. stop() runs with neither lock held, because
// the worker may need both on its way out.
KrAIT3DEffect::~KrAIT3DEffect() {
    {
        AutoMutex lock(&mLock);
        renderWanted = false;
    }
    {
        AutoMutex lock(&requestLock_);
        stopping_ = true;
    }
    requestReady_.signal();
    worker.stop();
    AutoMutex lock(&mLock);
    dropConverters();
    render.reset();
}

bool KrAIT3DEffect::hasRenderer() {
    AutoMutex lock(&mLock);
    return render != nullptr;
}

bool KrAIT3DEffect::hasConverters() {
    AutoMutex lock(&mLock);
    return toRender != nullptr && fromRender != nullptr;
}

int KrAIT3DEffect::pendingBytes() {
    AutoMutex lock(&mLock);
    return inputFifo.size();
}

KrAIT3DEffect::Placement KrAIT3DEffect::placement() {
    AutoMutex lock(&mLock);
    return {elevation, azimuthLeft, azimuthRight, orbitAngle, orbitRadius};
}

int KrAIT3DEffect::init(int sampleRate, int channels) {
    if (!post) return -1;
    post->setRate(sampleRate);
    post->setChannels(channels);
    post->setLevellerEnabled(true);
    post->setRatio(2.0f);
    post->setPostGain(1.0f);
    post->setMaxGain(8.0f);
    post->setDelayEnabled(false);
    // Whole frames are counted before bytes: 11025 Hz stereo gives 1102 frames of 4 bytes, so
    // 4408, where a tenth of the byte rate would be 4410 and split a frame.
    postFrameBytes = channels * 2;
    // 100 ms in whole frames: a chunk that ended mid-frame would swap the
    // channels of every chunk after it.
    postChunkBytes = sampleRate / 10 * postFrameBytes;
    // Held output is in the old format.
    heldOutput_.reset();
    // Old converters go first, so that 44100 Hz stereo ends up with none.
    dropConverters();
    if (sampleRate != kRenderRate || channels != kRenderChannels) makeConverters(sampleRate, channels);
    return 0;
}

int KrAIT3DEffect::reinit(int sampleRate, int channels) {
    limiterLeft.Reset();
    limiterRight.Reset();
    return init(sampleRate, channels);
}

int KrAIT3DEffect::applyParameter(const effect_param_t*) { return 0; }

// Empties the queued input and the finished output, while the orbit goes on from where it stands.
int KrAIT3DEffect::reset() {
    inputFifo.reset();
    heldOutput_.reset();
    return 0;
}

void KrAIT3DEffect::makeConverters(int sampleRate, int channels) {
    const AudioParams own{sampleRate, channels, kS16};
    const AudioParams rendered{kRenderRate, kRenderChannels, kS16};
    toRender.reset(new (std::nothrow) FFMPEGResampler(&own, &rendered));
    fromRender.reset(new (std::nothrow) FFMPEGResampler(&rendered, &own));
}

void KrAIT3DEffect::dropConverters() {
    toRender.reset();
    fromRender.reset();
}

// Runs with mLock held, as dropConverters() requires. Switching off frees the renderer at once;
// switching on only posts a request, so audio passes through until the worker has installed a new
// one.
void KrAIT3DEffect::onEnableChanged(bool enabled) {
    if (enabled == mEnabled) return;
    if (!enabled) {
        renderWanted = false;
        dropConverters();
        render.reset();
        return;
    }
    renderWanted = true;
    {
        // The flag is set before the signal, and the worker tests it before waiting, so a request
        // posted while the worker is busy is not lost.
        AutoMutex lock(&requestLock_);
        buildRequested_ = true;
    }
    requestReady_.signal();
    // The thread stays until the destructor stops it, so later switches only need the signal.
    if (worker.isStarted()) return;
    // Explicitly at normal priority: a thread inherits its creator's
    // scheduling, and the renderer's build must not compete with audio.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_OTHER);
    sched_param normal{};
    pthread_attr_setschedparam(&attributes, &normal);
    worker.start(&KrAIT3DEffect::workerEntry, this, &attributes);
    pthread_attr_destroy(&attributes);
}

void* KrAIT3DEffect::workerEntry(void* self) {
    pthread_setname_np(pthread_self(), "KrAIT3D");
    static_cast<KrAIT3DEffect*>(self)->workerLoop();
    return nullptr;
}

// buildRequested_ is a flag, not a count, so several requests during one build lead to a single
// further build. It is cleared before the build starts, so a request that arrives meanwhile
// survives.
void KrAIT3DEffect::workerLoop() {
    for (;;) {
        {
            AutoMutex lock(&requestLock_);
            while (!buildRequested_ && !stopping_) requestReady_.wait(requestLock_);
            if (stopping_) return;
            buildRequested_ = false;
        }
        buildRenderer();
    }
}

// The build itself runs without mLock, so it does not hold up the audio path. renderWanted is read
// twice: first to skip a needless build, then because it may have changed while the build ran.
void KrAIT3DEffect::buildRenderer() {
    {
        AutoMutex lock(&mLock);
        if (!renderWanted) return;
    }
    KrAIT3DRenderHandle fresh = makeKrAIT3DRender();
    if (!fresh || !fresh->Init(kRenderRate, kBlockFrames)) return;
    AutoMutex lock(&mLock);
    // Switched off meanwhile: the new renderer goes with `fresh`.
    if (!renderWanted) return;
    dropConverters();
    render = std::move(fresh);
    // Before the first open there is no format to convert to yet; `init`
    // makes the converters then.
    if (mSampleRate > 0 && (mSampleRate != kRenderRate || mChannels != kRenderChannels)) {
        makeConverters(mSampleRate, mChannels);
    }
}

// The angle runs from 0 down to -360 in 144 steps and then starts again. Elevation is -20 from
// just past -90 to -270 and -30 on the rest of the orbit.
void KrAIT3DEffect::AdvanceSource(IKrAIT3DRender* renderer) {
    orbitAngle -= kStepDegrees;
    if (orbitAngle >= -90.0f && orbitAngle < 0.0f) {
        elevation = -30.0f;
    } else if (orbitAngle >= -270.0f && orbitAngle < -90.0f) {
        elevation = -20.0f;
    } else if (orbitAngle >= -360.0f && orbitAngle < -270.0f) {
        elevation = -30.0f;
    }
    // 3.14 rather than pi: the orbit's shape is tuned to it.
    const float theta = 3.14f * orbitAngle / 180.0f;
    const float front = 250.0f * std::cos(theta);
    const float side = 140.0f * std::sin(theta);
    // The distance follows an ellipse: about 250 near 0 and -180 degrees, about 140 near -90 and
    // -270. The renderer gets it divided by 100, so between 2.5 and 1.4.
    orbitRadius = std::sqrt(front * front + side * side);
    if (orbitAngle <= -360.0f) orbitAngle += 360.0f;
    // Each azimuth wraps on its own, and the pair stays 34 degrees apart. For example, -179.5
    // steps to -182 and becomes 178.
    azimuthLeft -= kStepDegrees;
    if (azimuthLeft < -180.0f) azimuthLeft += 360.0f;
    azimuthRight -= kStepDegrees;
    if (azimuthRight < -180.0f) azimuthRight += 360.0f;
    if (renderer != nullptr) {
        renderer->SetSourcePositions(elevation, azimuthLeft, orbitRadius / 100.0f, elevation, azimuthRight,
                                     orbitRadius / 100.0f);
    }
}

void KrAIT3DEffect::renderBlocks(int length) {
    char* block = blockBuffer.zeroFill(kBlockBytes);
    if (block == nullptr) return;
    auto* frames = reinterpret_cast<int16_t*>(block);
    for (int number = 1; number <= length / kBlockBytes; ++number) {
        const int got = inputFifo.read(block, kBlockBytes);
        // The last block of a stream can come up short; zeros replace what the previous block left
        // in the buffer.
        if (got < kBlockBytes) std::memset(block + got, 0, static_cast<size_t>(kBlockBytes - got));
        if (render->Process(frames, frames)) renderedFifo.write(block, kBlockBytes);
        // The count restarts with each call, so the sources move once a single call brings 34
        // blocks, or 17408 bytes. For comparison, 100 ms of 44100 Hz stereo is 17640 bytes.
        if (number % kBlocksPerStep == 0) AdvanceSource(render.get());
    }
}

int KrAIT3DEffect::process(short* in, int size, char** out, int* outSize) {
    if (!render) return 0;

    if (toRender) {
        char* converted = reserveWithSlack(convertedInput_, toRender->maxOutputBytes(size));
        if (converted != nullptr) {
            const int length = toRender->resampleInto(reinterpret_cast<const std::uint8_t*>(in), size,
                                                      asBytes(converted), convertedInput_.size());
            inputFifo.write(converted, length);
        }
    } else {
        inputFifo.write(reinterpret_cast<const char*>(in), size);
    }

    const int available = inputFifo.size();
    // With 1300 bytes waiting, two blocks (1024 bytes) are rendered and 276 bytes stay queued. At
    // the end of the stream a third block takes them, padded with 236 zero bytes.
    int length = available / kBlockBytes * kBlockBytes;
    if (mEndOfStream && length < available) length += kBlockBytes;
    renderBlocks(length);

    char* samples =
        length > 0 && reserveWithSlack(outputBuffer, length) != nullptr ? outputBuffer.zeroFill(length) : nullptr;
    if (samples != nullptr) {
        // A block the renderer refused is missing here and stays zero.
        renderedFifo.read(samples, length);
        // From here on length counts bytes in the effect's own format. A failed reservation makes
        // it 0, so nothing is queued.
        if (fromRender) {
            char* converted = reserveWithSlack(convertedOutput_, fromRender->maxOutputBytes(length));
            length = converted == nullptr ? 0
                                          : fromRender->resampleInto(asBytes(samples), length, asBytes(converted),
                                                                     convertedOutput_.size());
            samples = converted;
        }
        for (int done = 0; done < length && postChunkBytes > 0; done += postChunkBytes) {
            const int bytes = std::min(postChunkBytes, length - done);
            post->process(reinterpret_cast<int16_t*>(samples + done), bytes / postFrameBytes);
        }
        heldOutput_.write(samples, length);
    }

    // Steady playback hands out at most the block's own length, so the
    // caller's buffer always takes it; the surplus, under one rendered
    // block, leads the next call. Only the end of the stream may grow it.
    const int ready = heldOutput_.size();
    int handed = 0;
    if (!mEndOfStream || ready <= size) {
        // Room is cut to whole frames so that a read cannot split one. For a 4096-byte stereo
        // block with 4300 bytes ready, 4096 go out and 204 lead the next call.
        const int room = postFrameBytes > 0 ? size - size % postFrameBytes : size;
        handed = heldOutput_.read(reinterpret_cast<char*>(in), std::min(ready, room));
    } else if (out != nullptr) {
        // The caller receives this buffer through out, and nothing here keeps or frees it.
        if (auto* grown = static_cast<char*>(::operator new(static_cast<size_t>(ready), std::nothrow))) {
            handed = heldOutput_.read(grown, ready);
            *out = grown;
        }
    }
    if (handed == 0 && ready > 0 && mEndOfStream) heldOutput_.reset();
    if (outSize != nullptr) *outSize = handed;
    return 0;
}

// Flushes what process() left behind when the effect was switched off: held output first, then
// unrendered input, then the caller's block, which keeps the song in order. Once both queues are
// empty, blocks return untouched.
int KrAIT3DEffect::processDisabled(short* in, int size, char** out, int* outSize) {
    const int held = heldOutput_.size();
    int pending = inputFifo.size();
    if (held == 0 && pending == 0) return 0;

    // Pending bytes are 44100 Hz stereo: they can follow only in that format
    // or through the converter back; else they are dropped (under 3 ms).
    const char* tail = nullptr;
    if (pending > 0) {
        char* raw = outputBuffer.zeroFill(pending);
        pending = raw == nullptr ? 0 : inputFifo.read(raw, pending);
        tail = raw;
        if (fromRender) {
            char* converted = convertedOutput_.reserve(fromRender->maxOutputBytes(pending));
            pending = converted == nullptr ? 0
                                           : fromRender->resampleInto(asBytes(raw), pending, asBytes(converted),
                                                                      convertedOutput_.size());
            tail = converted;
        } else if (mSampleRate != kRenderRate || mChannels != kRenderChannels) {
            pending = 0;
        }
        inputFifo.reset();
    }
    const int given = in != nullptr ? std::max(size, 0) : 0;
    // Held output of 204 bytes, 276 pending and a block of 4096 make one buffer of 4576 bytes.
    const int total = held + pending + given;
    // Without out a longer block has nowhere to go, so the held bytes are dropped and the caller's
    // block stays as it is.
    if (held + pending == 0 || out == nullptr) {
        heldOutput_.reset();
        return 0;
    }
    auto* joined = static_cast<char*>(::operator new(static_cast<size_t>(total), std::nothrow));
    if (joined == nullptr) {
        heldOutput_.reset();
        return 0;
    }
    heldOutput_.read(joined, held);
    if (pending > 0) std::memcpy(joined + held, tail, static_cast<size_t>(pending));
    if (given > 0) std::memcpy(joined + held + pending, in, static_cast<size_t>(given));
    *out = joined;
    if (outSize != nullptr) *outSize = total;
    return 0;
}

}  // namespace PlimoPlayer
