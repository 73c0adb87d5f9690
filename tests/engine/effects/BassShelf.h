#pragma once

#include <vector>

namespace test {

/// One point of the bass boost's shelf response.
struct ResponseCase {
    int rate;
    int strength;
    double frequency;
};

/// The magnitude response of the bass boost's shelf (the cookbook low shelf
/// at 145 Hz, 0.35 dB per strength step) at each case, evaluated by Python
/// independently of the engine's code.
std::vector<double> bassShelfResponse(const std::vector<ResponseCase>& cases);

}  // namespace test
