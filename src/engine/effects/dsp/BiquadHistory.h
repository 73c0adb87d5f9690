#pragma once

namespace PlimoPlayer {

/// The last two inputs and outputs of a direct-form-I section, the state
/// every second-order section of the effects keeps.
template <typename Sample>
struct BiquadHistory {
    Sample x1{};
    Sample x2{};
    Sample y1{};
    Sample y2{};

    /// Shifts in the newest input and output.
    void push(Sample x, Sample y) {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }

    void clear() { *this = BiquadHistory{}; }
};

}  // namespace PlimoPlayer
