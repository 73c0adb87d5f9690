/*
 * Runs the life cycle shared by the audio effects and leaves the sound itself to virtual hooks.
 * open() prepares the effect and replays stored parameters, after which run() passes blocks to
 * process() or, when disabled, to processDisabled(). The public calls that change or use this
 * state take mLock, so the hooks they call run with it held.
 */
#include "engine/effects/AudioEffect.h"

#include "engine/core/EngineLog.h"

#include <cstring>
#include <new>

namespace PlimoPlayer {

namespace {

constexpr int kHistoryCapacity = 16;

void releaseHistoryItem(void* item, Queue*, QueueNode*) { AudioEffect::free_effect_param_t(item); }

}  // namespace

void EffectParamDeleter::operator()(effect_param_t* record) const { AudioEffect::free_effect_param_t(record); }

AudioEffect::AudioEffect() : mParams(kHistoryCapacity, releaseHistoryItem) {}

AudioEffect::~AudioEffect() = default;

EffectParamPtr AudioEffect::copy_effect_param_t(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return nullptr;
    if (record->psize < 0 || record->vsize < 0) return nullptr;
    // Widened before adding, so two large sizes cannot overflow the sum.
    const int64_t length = int64_t{record->psize} + record->vsize;
    if (length <= 0) return nullptr;
    EffectParamPtr copy(new (std::nothrow) effect_param_t{record->psize, record->vsize, nullptr});
    if (!copy) return nullptr;
    copy->data = new (std::nothrow) char[length];
    // The early return frees the half-built record through its deleter; its data is still null,
    // which delete[] accepts.
    if (copy->data == nullptr) return nullptr;
    std::memcpy(copy->data, record->data, length);
    return copy;
}

void AudioEffect::free_effect_param_t(void* record) {
    auto* param = static_cast<effect_param_t*>(record);
    if (param == nullptr) return;
    delete[] param->data;
    delete param;
}

int AudioEffect::open(int sampleRate, int channels) {
    AutoMutex lock(&mLock);
    if (sampleRate <= 0 || channels <= 0) return -1;
    mEndOfStream = false;
    if (mInited) {
        const int result = reinit(sampleRate, channels);
        if (result != 0) {
            // Makes the next open() start over with init() instead of reinit().
            mInited = false;
            engineLog("ERROR[PlimoPlayer/JNI]:%s reinit(%d, %d) failed:%d\n", name(), sampleRate, channels, result);
            return result;
        }
    } else {
        const int result = init(sampleRate, channels);
        if (result != 0) {
            engineLog("ERROR[PlimoPlayer/JNI]:%s init(%d, %d) failed:%d\n", name(), sampleRate, channels, result);
            return result;
        }
    }
    mInited = true;
    mSampleRate = sampleRate;
    mChannels = channels;
    replayParameters();
    return 0;
}

void AudioEffect::replayParameters() {
    // Each record is popped from one end, applied and pushed back, so after as many rounds as
    // there were records the history is whole and in its old order. The count is taken once,
    // because the pushes refill the queue.
    for (int n = mParams.size(); n > 0; --n) {
        EffectParamPtr record(static_cast<effect_param_t*>(mParams.popup(nullptr, nullptr)));
        if (!record) continue;
        applyParameter(record.get());
        mParams.push(record.release());
    }
}

int AudioEffect::run(short* in, int size, char** out, int* outSize) {
    // These defaults mean "no new buffer, size unchanged", and they stand when the effect is not
    // open or a hook leaves them alone.
    if (out != nullptr) *out = nullptr;
    if (outSize != nullptr) *outSize = size;
    AutoMutex lock(&mLock);
    if (!mInited) return 0;
    if (mEnabled && in != nullptr && size > 0) return process(in, size, out, outSize);
    return processDisabled(in, size, out, outSize);
}

int AudioEffect::flush() {
    AutoMutex lock(&mLock);
    mEndOfStream = false;
    return mInited ? reset() : -1;
}

void AudioEffect::setEnable(bool enabled) {
    AutoMutex lock(&mLock);
    // The hook runs before mEnabled changes, so it can still compare the old state with the new
    // one.
    onEnableChanged(enabled);
    mEnabled = enabled;
}

int AudioEffect::setParameter(const effect_param_t* record) {
    AutoMutex lock(&mLock);
    // Stored before the mInited check: a record set before open() returns -1 here but is kept, and
    // open() applies it later.
    storeParameter(record);
    return mInited ? applyParameter(record) : -1;
}

int AudioEffect::processPair(short*, short*, int, int, short*, short*) { return 0; }

int AudioEffect::reinit(int sampleRate, int channels) { return init(sampleRate, channels); }

int AudioEffect::reset() { return 0; }

void AudioEffect::onEnableChanged(bool) {}

int AudioEffect::processDisabled(short*, int, char**, int*) { return 0; }

void AudioEffect::storeParameter(const effect_param_t* record) { mParams.push(copy_effect_param_t(record).release()); }

}  // namespace PlimoPlayer
