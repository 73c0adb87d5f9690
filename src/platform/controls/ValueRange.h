#pragma once

#include <algorithm>

namespace plat {

/// A value held within a range whose ends may be set in either order, as
/// sliders and progress bars keep it.
class ValueRange {
public:
    ValueRange(double min, double max) : min_(min), max_(max) {}

    double min() const { return min_; }
    double max() const { return max_; }
    double value() const { return value_; }
    bool empty() const { return min_ == max_; }

    void setMin(double min) {
        min_ = min;
        setValue(value_);
    }
    void setMax(double max) {
        max_ = max;
        setValue(value_);
    }
    void setValue(double value) { value_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_)); }

    /// Where the value lies from min (0) to max (1); 0 for an empty range.
    double fraction() const { return empty() ? 0 : (value_ - min_) / (max_ - min_); }
    /// The value that lies at `fraction` from min to max.
    double valueAt(double fraction) const { return min_ + fraction * (max_ - min_); }

private:
    double min_;
    double max_;
    double value_ = 0;
};

}  // namespace plat
