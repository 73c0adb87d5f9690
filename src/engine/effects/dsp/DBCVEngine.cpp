/*
 * Processes one block of 1024 stereo frames at a time in place: dynamic bass first, then the
 * equaliser, then the limiters. The queue loop in run() fills block_, calls processBlock() and
 * moves the result on. Setting the format redesigns whatever depends on the rate and empties the
 * signal state, while a new bass type reloads only the bass filters. Mode, level and switches are
 * read afresh for each block.
 */
#include "engine/effects/dsp/DBCVEngine.h"

namespace PlimoPlayer {

namespace {

struct Band {
    double centre;
    double gainDb;
    double octaves;
};

// Row n designs band n of both channels, so the number of rows has to match the band arrays in the
// class.
constexpr Band kEqualiserBands[] = {
    {40.0, 6.0, 1.83}, {200.0, -3.0, 4.17}, {2600.0, 5.0, 1.17}, {5600.0, -1.0, 0.83}, {12000.0, 4.0, 1.67},
};

// a weighs x[n] - x[n-2], b weighs y[n-2] and c weighs y[n-1]. The pole radius is sqrt(-b), about
// 0.9983 for b = -0.996599, so small changes to b or c move the resonance a lot.
struct BandPassSet {
    float a, b, c;
};

/// Per bass type: the band-pass at 44100 Hz and at every other rate up to
/// 48000 Hz, and the cut-off of the mono low-pass used above that.
struct BassTypeFilters {
    BandPassSet at44100;
    BandPassSet otherRates;
    double cutoff;
};

constexpr BassTypeFilters kBassTypes[] = {
    {{0.001681f, -0.996599f, 1.996537f}, {0.001545f, -0.996875f, 1.996823f}, 55.0},
    {{0.002318f, -0.995309f, 1.995221f}, {0.002131f, -0.99569f, 1.995615f}, 66.0},
    {{0.003421f, -0.993078f, 1.992955f}, {0.003144f, -0.993639f, 1.993535f}, 78.0},
};

constexpr int kMinRate = 44100;
constexpr int kMaxBandPassRate = 48000;
constexpr double kLowFrequencyQ = 0.717;
// 1.85 and 0.95 in Q24.
constexpr int32_t kBandPassGain = 31037850;
constexpr int32_t kLowFrequencyGain = 15938355;
constexpr int kAutoGainMode = 1;

// Negative and large types land on the last row too, so the index stays inside the table.
const BassTypeFilters& filtersFor(int type) { return kBassTypes[type == 0 ? 0 : type == 1 ? 1 : 2]; }

}  // namespace

DBCVEngine::DBCVEngine() {
    for (auto& channel : equaliserBands_) {
        for (size_t band = 0; band < channel.size(); ++band) {
            const Band& b = kEqualiserBands[band];
            channel[band].setBand(b.centre, b.octaves, b.gainDb);
        }
    }
    chooseBassFilters();
}

bool DBCVEngine::setFormat(int rate, int channels) {
    // Refusing before the first assignment leaves the running format intact.
    if (channels != kChannels || rate < kMinRate) return false;
    sampleRate_ = rate;
    autoGain_.setSampleRate(rate);
    for (auto& channel : equaliserBands_) {
        for (DBCVPeakingFilter& band : channel) {
            band.setSampleRate(rate);
            // setSampleRate() returns early on an unchanged rate, so the history has to be cleared
            // separately.
            band.clear();
        }
    }
    chooseBassFilters();
    input_.clear();
    output_.clear();
    // Room for a 100 ms piece on top of 100 ms held back and a partial
    // block, so that playing never grows a queue. Failing here only means
    // a queue grows later.
    const int room = 2 * (rate / 10) + kBlockFrames;
    // At 44100 Hz the room is 2 * 4410 + 1024 = 9844 frames.
    input_.reserve(room);
    output_.reserve(room);
    autoGain_.reset();
    for (DBCVLimiter& limiter : limiter_) limiter.Reset();
    return true;
}

void DBCVEngine::setLevel(float level) {
    level_ = q24::fromDouble(level);
    // The target is passed on only if the mode is already 1, so the mode must be set before the
    // level. A level of 0.25 gives a target of 0.75.
    if (mode_ == kAutoGainMode) autoGain_.setTarget(1.0f - level);
}

void DBCVEngine::setBassType(int type) {
    bassType_ = type;
    chooseBassFilters();
}

// Loads both kinds of filter at any rate and leaves the choice to addBass(). Loading clears their
// histories, even when the type is the same as before.
void DBCVEngine::chooseBassFilters() {
    const BassTypeFilters& filters = filtersFor(bassType_);
    const BandPassSet& set = sampleRate_ == kMinRate ? filters.at44100 : filters.otherRates;
    for (DBCVBandPassFilter& filter : bandPass_) filter.SetCoeffs(set.a, set.b, set.c);
    lowFrequency_.setLowPass(filters.cutoff, sampleRate_, kLowFrequencyQ);
}

void DBCVEngine::processBlock() {
    if (bass_) addBass();
    if (equaliser_) {
        for (int i = 0; i < kBlockFrames; ++i) {
            for (int c = 0; c < kChannels; ++c) {
                int32_t& sample = block_[i * kChannels + c];
                for (DBCVPeakingFilter& band : equaliserBands_[c]) sample = band.Process(sample);
            }
        }
    }
    // The limiters run even with both switches off, which keeps their delay in the path so that
    // toggling a switch does not shift the signal in time.
    for (int i = 0; i < kBlockFrames; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            int32_t& sample = block_[i * kChannels + c];
            sample = limiter_[c].Process(sample);
        }
    }
}

void DBCVEngine::addBass() {
    int32_t dry = q24::kOne - level_;
    if (mode_ == kAutoGainMode) {
        autoGain_.process(block_.data(), kBlockFrames);
        // The automatic gain has already scaled the block toward its target, so the level must not
        // reduce the dry signal a second time.
        dry = q24::kOne;
    }
    for (int i = 0; i < kBlockFrames; ++i) {
        int32_t& left = block_[i * kChannels];
        int32_t& right = block_[i * kChannels + 1];
        if (sampleRate_ <= kMaxBandPassRate) {
            const int32_t bassLeft = bandPass_[0].Process(left);
            const int32_t bassRight = bandPass_[1].Process(right);
            left = q24::multiply(left, dry) + q24::multiply(bassLeft, kBandPassGain);
            right = q24::multiply(right, dry) + q24::multiply(bassRight, kBandPassGain);
        } else {
            // The sum has to be taken before left is overwritten below. Two full-scale Q24 samples
            // add up to 2^25, which fits an int32_t.
            const int32_t bass = q24::multiply(lowFrequency_.ProcessSample(left + right), kLowFrequencyGain);
            left = q24::multiply(left, dry) + bass;
            right = q24::multiply(right, dry) + bass;
        }
    }
}

}  // namespace PlimoPlayer
