/*
 * Feeds the voice to the pitch processor in bounded chunks and gathers the output before handing
 * it out. Until the first segment is complete, chunks go to `analyse`; from then on `started_`
 * sends them to `process`. Disabled blocks take the same path, with only the correction switched
 * off. `reset` returns to the analysing stage.
 */
#include "engine/effects/ElectricEffect.h"

#include <algorithm>
#include <exception>
#include <new>

namespace PlimoPlayer {

namespace {

// The tracker gives one pitch per block only from this rate on.
constexpr int kLowestRate = 15000;

}  // namespace

int ElectricEffect::init(int sampleRate, int channels) {
    // The old processor goes first, so a failure below leaves none and `process` passes audio
    // through.
    processor_.reset();
    started_ = false;
    if (sampleRate < kLowestRate) return -1;
    try {
        auto processor = std::make_unique<ElectricProcessor>();
        processor->configure(sampleRate, channels);
        processor->allocateSegments(kSegmentLength);
        // Carries over a switch that was changed before this `open` or while no processor existed.
        if (correcting_) processor->startCorrection();
        const int frameBytes = 2 * channels;
        // For stereo this is 4096 frames, or 8192 samples; the minimum of one frame covers frames
        // larger than a chunk.
        const int chunkSamples = std::max(kChunkBytes / frameBytes, 1) * channels;
        // The area must hold the longer of a chunk's and a single processor block's output, since
        // the processor writes into it directly.
        const int room =
            std::max(processor->maxOutput(chunkSamples), processor->maxOutput(processor->blockLength() * channels));
        outputBlock_.assign(room, 0);
        collected_.reset();
        collected_.reserve(room * static_cast<int>(sizeof(int16_t)));
        processor_ = std::move(processor);
    } catch (const std::exception&) {
        return -1;
    }
    return 0;
}

int ElectricEffect::applyParameter(const effect_param_t*) { return 0; }

int ElectricEffect::process(short* in, int size, char** out, int* outSize) {
    if (!processor_) return 0;
    collected_.reset();
    const int frameBytes = 2 * mChannels;
    const int chunkBytes = std::max(kChunkBytes / frameBytes, 1) * frameBytes;
    // Bytes after the last whole frame are not processed, and a missing input counts as empty,
    // which still lets the drain below run.
    const int whole = in != nullptr && size > 0 ? size / frameBytes * frameBytes : 0;
    for (int at = 0; at < whole; at += chunkBytes) {
        const int samples = std::min(chunkBytes, whole - at) / 2;
        const int16_t* chunk = in + at / 2;
        int written = 0;
        if (started_) {
            processor_->process(chunk, samples, outputBlock_.data(), &written);
        } else {
            // The call that completes the first segment plays on from there.
            started_ = processor_->analyse(chunk, samples, outputBlock_.data(), &written);
        }
        collected_.write(reinterpret_cast<const char*>(outputBlock_.data()), written * 2);
    }
    if (mEndOfStream) {
        // `drain` returns 0 when nothing is left, which ends the loop.
        while (const int written = processor_->drain(outputBlock_.data())) {
            collected_.write(reinterpret_cast<const char*>(outputBlock_.data()), written * 2);
        }
    }
    handOut(in, size, out, outSize);
    return 0;
}

void ElectricEffect::handOut(short* in, int size, char** out, int* outSize) {
    const int total = collected_.size();
    int handed = 0;
    if (total <= (in != nullptr ? size : 0)) {
        handed = collected_.read(reinterpret_cast<char*>(in), total);
    } else if (out != nullptr) {
        if (auto* grown = static_cast<char*>(::operator new(total, std::nothrow))) {
            handed = collected_.read(grown, total);
            *out = grown;
        }
    }
    collected_.reset();
    // Must be set even when nothing came out: `run` preset it to the block's size, which would
    // pass the input off as output while the first segment fills.
    if (outSize != nullptr) *outSize = handed;
}

int ElectricEffect::processDisabled(short* in, int size, char** out, int* outSize) {
    // Empty blocks arrive here too, so the last output can be drained at the end of the stream
    // without new input.
    return process(in, size, out, outSize);
}

int ElectricEffect::reset() {
    if (processor_) processor_->reset();
    collected_.reset();
    started_ = false;
    return 0;
}

void ElectricEffect::onEnableChanged(bool enabled) {
    mEnabled = enabled;
    // Acts only on a real change; without a processor just the flag moves, and `init` applies it
    // later.
    if (enabled && !correcting_) {
        if (processor_) processor_->startCorrection();
        correcting_ = true;
    } else if (!enabled && correcting_) {
        if (processor_) processor_->stopCorrection();
        correcting_ = false;
    }
}

}  // namespace PlimoPlayer
