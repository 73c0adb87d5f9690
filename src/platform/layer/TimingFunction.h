#pragma once

namespace plat {

/// The pace of an animation: a cubic Bézier from (0,0) to (1,1) through two
/// control points, mapping elapsed fraction to progress.
class TimingFunction {
public:
    TimingFunction(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    static TimingFunction systemDefault() { return {0.25, 0.1, 0.25, 1}; }

    /// Progress at elapsed fraction `x`, clamped to [0, 1].
    double progress(double x) const;
    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

private:
    double x1_, y1_, x2_, y2_;
};

}  // namespace plat
