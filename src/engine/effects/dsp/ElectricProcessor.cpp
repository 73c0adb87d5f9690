/*
 * Input is reduced to its first channel and gathered into blocks, which fill one of two segments
 * while the other is played. Both segments share one position, so each block written after the
 * first segment is answered by the block at the same place one segment earlier. At a segment's end
 * the ratios found for it go to the transposer and the segments trade places. Call configure, then
 * allocateSegments, before any audio; drain empties what is left at the end.
 */
#include "engine/effects/dsp/ElectricProcessor.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace PlimoPlayer {

void ElectricProcessor::configure(int sampleRate, int channels) {
    if (sampleRate <= 0 || channels <= 0) {
        throw std::invalid_argument("ElectricProcessor needs a positive rate and channel count");
    }
    sampleRate_ = sampleRate;
    channels_ = channels;
    // A rate of 22050 gives blocks of 2 hops, 44100 gives 4.
    blocksFactor_ = sampleRate < 32000 ? 2 : 4;
    blockLength_ = blocksFactor_ * PitchTracker::kHop;
    tracker_ = std::make_unique<PitchTracker>(sampleRate, 1, blockLength_);
    transposer_ = std::make_unique<BlockTransposer>(sampleRate, blocksFactor_, blockLength_);
    snapper_ = std::make_unique<NoteSnapper>(sampleRate, 1);
    inBlock_.assign(blockLength_, 0);
    outBlock_.assign(BlockTransposer::maxOutput(blockLength_), 0);
    pitches_.assign(PitchTracker::maxPitches(blockLength_), 0.0);
    inFill_ = 0;
    position_ = 0;
    segmentAnalysed_ = false;
    firstDrain_ = true;
    remaining_ = 0;
    correction_ = false;
}

void ElectricProcessor::allocateSegments(int n) {
    segmentLength_ = n;
    for (auto& segment : segments_) segment.assign(n, 0);
    writeIndex_ = 0;
}

void ElectricProcessor::reset() {
    inFill_ = 0;
    position_ = 0;
    writeIndex_ = 0;
    segmentAnalysed_ = false;
    firstDrain_ = true;
    remaining_ = 0;
    // segmentAnalysed_ is already false here, so this call returns before it touches any ratio.
    if (correction_) startCorrection();
    transposer_->reset();
    snapper_->reset();
    tracker_->flush();
}

void ElectricProcessor::startCorrection() {
    correction_ = true;
    if (!segmentAnalysed_ || blockLength_ <= 0) return;
    // The rest of the played segment was tracked without correction: it
    // plays as it is, and the snapper gets an unvoiced entry for each block
    // already written so that its ratios line up with the next segment.
    const int written = position_ / blockLength_;
    // With position_ 3 blocks into a segment of 8, the transposer is told 8 and 3 and the snapper
    // gets three 0.0 pitches.
    transposer_->setAllOne(segmentLength_ / blockLength_, written);
    snapper_->reset();
    transposer_->resetResampler();
    const double unvoiced = 0.0;
    for (int i = 0; i < written; ++i) snapper_->accumulate(&unvoiced, 1);
}

bool ElectricProcessor::analyse(const int16_t* samples, int count, int16_t* out, int* outCount) {
    take(samples, count, out, outCount);
    return segmentAnalysed_;
}

void ElectricProcessor::process(const int16_t* samples, int count, int16_t* out, int* outCount) {
    take(samples, count, out, outCount);
}

int ElectricProcessor::maxOutput(int count) const {
    if (channels_ <= 0 || blockLength_ <= 0 || count <= 0) return 0;
    // Rounding up covers a held partial block: with blocks of 4, 3 held frames and 5 new ones
    // complete (5 + 3) / 4 = 2 blocks.
    const int blocks = (count / channels_ + blockLength_ - 1) / blockLength_;
    return blocks * BlockTransposer::maxOutput(blockLength_) * channels_;
}

void ElectricProcessor::take(const int16_t* samples, int count, int16_t* out, int* outCount) {
    int written = 0;
    const int frames = samples != nullptr && count > 0 ? count / channels_ : 0;
    for (int frame = 0; frame < frames; ++frame) {
        inBlock_[inFill_++] = samples[frame * channels_];
        if (inFill_ < blockLength_) continue;
        inFill_ = 0;
        // The copy must come before the step below, which advances position_ and may swap the
        // segments.
        std::copy(inBlock_.begin(), inBlock_.end(), segments_[writeIndex_].begin() + position_);
        if (!segmentAnalysed_) {
            // The block that completes the first segment still yields no output; the next one is
            // the first to do so.
            collectStep();
            continue;
        }
        // Tracking precedes playing, because playing the last block collects the ratios and they
        // must include this block's pitch.
        if (correction_) track();
        written += playStep(out + written);
    }
    if (outCount != nullptr) *outCount = written;
}

void ElectricProcessor::collectStep() {
    position_ += blockLength_;
    if (position_ < segmentLength_) return;
    // The first segment is never tracked, so it plays with every ratio at one.
    if (correction_) transposer_->setAllOne(segmentLength_ / blockLength_, 0);
    swap();
    segmentAnalysed_ = true;
}

void ElectricProcessor::track() {
    int found = 0;
    tracker_->analyse(inBlock_.data(), blockLength_, pitches_.data(), &found);
    snapper_->accumulate(pitches_.data(), found);
}

int ElectricProcessor::playStep(int16_t* out) {
    const int16_t* block = readSegment() + position_;
    int written = 0;
    if (correction_) {
        // A resampled block need not be blockLength_ long, so the caller advances by the returned
        // count.
        const int n = transposer_->processBlock(block, outBlock_.data());
        written = emit(outBlock_.data(), n, out);
    } else {
        written = emit(block, blockLength_, out);
    }
    position_ += blockLength_;
    if (position_ >= segmentLength_) finishSegment();
    return written;
}

int ElectricProcessor::emit(const int16_t* block, int n, int16_t* out) const {
    for (int i = 0; i < n; ++i) std::fill_n(out + i * channels_, channels_, block[i]);
    return n * channels_;
}

void ElectricProcessor::finishSegment() {
    if (correction_) {
        // A span owns no data, so the ratios are handed over before the snapper is reset.
        const std::span<const float> ratios = snapper_->collect();
        transposer_->setRatios(ratios.data(), static_cast<int>(ratios.size()));
        snapper_->reset();
    }
    swap();
}

void ElectricProcessor::swap() {
    writeIndex_ = 1 - writeIndex_;
    position_ = 0;
}

int ElectricProcessor::drain(int16_t* out) {
    if (firstDrain_) {
        firstDrain_ = false;
        if (segmentAnalysed_) {
            // The rest of the played segment, then what the written one holds.
            remaining_ = segmentLength_;
        } else {
            // Only the blocks collected so far are owed; finishing early makes their segment the
            // readable one and sets position_ to 0.
            remaining_ = position_;
            finishSegment();
        }
    }
    if (remaining_ <= 0) return 0;
    remaining_ -= blockLength_;
    return playStep(out);
}

}  // namespace PlimoPlayer
