/*
 * Evaluates a timing curve by solving its x polynomial for the parameter t, then putting that t
 * into the y polynomial.
 */
#include "platform/layer/TimingFunction.h"

#include <cmath>

namespace plat {

namespace {

// One coordinate of the cubic; the end points 0 and 1 leave no u³ term. With p1 = 0, p2 = 1 and t
// = 0.5 it gives 0.375 + 0.125 = 0.5.
double bezier(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

}  // namespace

double TimingFunction::progress(double x) const {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // Newton's method converges fast on these curves; bisection catches the
    // flat stretches where the slope vanishes.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(x1_, x2_, t) - x;
        if (std::abs(error) < 1e-9) return bezier(y1_, y2_, t);
        const double slope = bezierSlope(x1_, x2_, t);
        if (std::abs(slope) < 1e-6) break;
        t -= error / slope;
    }
    double lo = 0, hi = 1;
    t = x;
    // Relies on x rising with t, which holds for control x values within [0, 1].
    for (int i = 0; i < 60; ++i) {
        const double value = bezier(x1_, x2_, t);
        if (std::abs(value - x) < 1e-9) break;
        (value < x ? lo : hi) = t;
        t = (lo + hi) / 2;
    }
    return bezier(y1_, y2_, t);
}

}  // namespace plat
