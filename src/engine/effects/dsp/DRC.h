#pragma once

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// An integer look-ahead compressor for one channel of 16-bit samples, with
/// a hard knee and a peak limiter behind it; gains are Q15 (32768 = 1.0).
/// The gain a sample asks for is applied `lookahead` samples earlier, so the
/// output lags the input by that much: the first block loses the
/// `lookahead` silent samples of the empty history, every later one comes
/// back as long as it went in.
/// Thread contract: none; its owner serialises the calls.
class DRC {
public:
    /// Look-ahead and limiter preview are 200 and 10 samples above 24000
    /// Hz, else 100 and 5. `maxInput` bounds a block beyond the look-ahead.
    DRC(int sampleRate, int maxInput);
    virtual ~DRC() = default;
    DRC(const DRC&) = delete;
    DRC& operator=(const DRC&) = delete;

    /// 2:1 is `ratio` 2; the threshold is in dB of full scale.
    void setCurve(double ratio, double thresholdDb);
    /// Compresses `n` samples (at most `maxInput` + `lookahead`) and writes
    /// the samples produced to the front of `buffer`; returns their count.
    int process(int16_t* buffer, int n);

    int lookahead() const { return lookahead_; }
    int previewLength() const { return previewLength_; }
    int dropFirst() const { return dropFirst_; }
    double power() const { return power_; }
    double threshold() const { return threshold_; }
    int ceiling() const { return ceiling_; }
    uint32_t compGain() const { return compGain_; }
    uint32_t limGain() const { return limGain_; }

private:
    /// Attack 5/16, release 3/256, every division truncating.
    static void follow(uint32_t& level, uint32_t magnitude);
    /// One step of the limiter gain toward what `peak_` calls for.
    void stepLimiter();
    /// Limits `work_[at]` after feeding `magnitude` into the peak follower.
    void limitAt(int at, int sample);

    uint16_t lookahead_;
    uint16_t previewLength_;
    std::vector<int16_t> history_;
    std::vector<int16_t> work_;
    std::vector<int16_t> preview_;
    int dropFirst_;
    double power_ = 0.0;
    double threshold_ = 32768.0;
    int ceiling_ = 32767;
    uint32_t compGain_ = 32768;
    uint32_t limGain_ = 32768;
    uint32_t envelope_ = 0;
    uint32_t peak_ = 0;
    bool limiting_ = false;
};

}  // namespace PlimoPlayer
