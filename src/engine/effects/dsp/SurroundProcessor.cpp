/*
 * Chains the delay and the leveller on one buffer. Rate, channel count and resets go to both
 * stages so that they agree on the format, and the leveller works on the signal after the right
 * channel has been delayed.
 */
#include "engine/effects/dsp/SurroundProcessor.h"

#include <new>

namespace PlimoPlayer {

std::unique_ptr<SurroundProcessor> SurroundProcessor::make() {
    std::unique_ptr<SurroundProcessor> processor(new (std::nothrow) SurroundProcessor);
    return processor;
}

void SurroundProcessor::reset() {
    delay_.reset();
    leveller_.reset();
}

void SurroundProcessor::setRate(int rate) {
    delay_.setRate(rate);
    leveller_.setRate(rate);
}

void SurroundProcessor::setChannels(int channels) {
    delay_.setChannels(channels);
    leveller_.setChannels(channels);
}

void SurroundProcessor::process(int16_t* samples, int frames) {
    delay_.process(samples, frames);
    leveller_.process(samples, frames);
}

}  // namespace PlimoPlayer
