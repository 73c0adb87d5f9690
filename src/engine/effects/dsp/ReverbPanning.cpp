/*
 * Works out how strongly each speaker plays a source, given its direction and width.
 * `distributeGain` picks the case: equal gain everywhere, a pan between two neighbours, or a range
 * of angles whose coverage is measured speaker by speaker. Shares are computed linearly in angle
 * and then square-rooted, so they act as shares of power. All of it relies on speaker angles
 * ascending within one turn.
 */
#include "engine/effects/dsp/ReverbPanning.h"

#include <cmath>
#include <numbers>

namespace PlimoPlayer {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;

// The squares of the two gains add up to g squared. Halfway between two speakers t is 0.5 and each
// gets about 0.707 g.
void panPoint(const SpeakerLayout& layout, float a, float g, ChannelGains& gains) {
    const int n = layout.count;
    const auto& angle = layout.angles;
    const auto& channel = layout.channels;
    for (int i = 0; i + 1 < n; ++i) {
        if (angle[i] <= a && a < angle[i + 1]) {
            const float t = (a - angle[i]) / (angle[i + 1] - angle[i]);
            gains[channel[i]] = std::sqrt(1.0f - t) * g;
            gains[channel[i + 1]] = std::sqrt(t) * g;
            return;
        }
    }
    // Between the last speaker and the first, across the back.
    if (a < angle[0]) a += kTwoPi;
    const float t = (a - angle[n - 1]) / (kTwoPi + angle[0] - angle[n - 1]);
    gains[channel[n - 1]] = std::sqrt(1.0f - t) * g;
    gains[channel[0]] = std::sqrt(t) * g;
}

/// The layout turned so that `a` lies at 0, speakers kept in ascending
/// angle order by wrapping those that fall off one end onto the other.
SpeakerLayout rotated(const SpeakerLayout& layout, float a) {
    const int n = layout.count;
    SpeakerLayout out;
    out.count = n;
    int k = 0;
    // With speakers at -150, -30, 30 and 150 degrees and `a` at 90, the first pass writes -120,
    // -60 and 60, and the second appends -240 + 360 = 120. For `a` at or below 0 the array is
    // filled from the back instead, so wrapped speakers land in front.
    if (a > 0.0f) {
        for (int i = 0; i < n; ++i) {
            if (layout.angles[i] - a < -kPi) continue;
            out.angles[k] = layout.angles[i] - a;
            out.channels[k++] = layout.channels[i];
        }
        for (int i = 0; i < n; ++i) {
            if (!(layout.angles[i] - a < -kPi)) continue;
            out.angles[k] = layout.angles[i] - a + kTwoPi;
            out.channels[k++] = layout.channels[i];
        }
    } else {
        k = n - 1;
        for (int i = n - 1; i >= 0; --i) {
            if (layout.angles[i] - a > kPi) continue;
            out.angles[k] = layout.angles[i] - a;
            out.channels[k--] = layout.channels[i];
        }
        for (int i = n - 1; i >= 0; --i) {
            if (!(layout.angles[i] - a > kPi)) continue;
            out.angles[k] = layout.angles[i] - a - kTwoPi;
            out.channels[k--] = layout.channels[i];
        }
    }
    return out;
}

void panWide(const SpeakerLayout& original, float a, float w, float g, ChannelGains& gains) {
    SpeakerLayout layout = original;
    // A range that crosses pi is turned to centre on 0. As `w` is below pi here, both edges then
    // lie inside -pi..pi.
    if (std::fabs(a) + w > kPi) {
        layout = rotated(original, a);
        a = 0.0f;
    }
    const int n = layout.count;
    const int last = n - 1;
    const auto& A = layout.angles;
    const auto& C = layout.channels;
    const float l = a - w;
    const float r = a + w;
    ChannelGains cover{};
    // Fills a part `u` of what is still uncovered, so a speaker reached from both edges never
    // exceeds 1: 0.5 twice gives 0.75.
    const auto toward = [&cover](int channel, float u) { cover[channel] += (1.0f - cover[channel]) * u; };

    if (l <= A[0] && A[0] <= r) {
        cover[C[0]] = 1.0f;
    } else {
        if (A[0] < l && l < A[1]) toward(C[0], 1.0f - (l - A[0]) / (A[1] - A[0]));
        // The gap across the back takes in a full turn. With speakers at -30 and 30 degrees and a
        // range of 60 to 120, the first speaker gets (120 - 30) / 300 = 0.3 and the last 1 - 30 /
        // 300 = 0.9.
        if (A[0] > r) toward(C[0], (kTwoPi + r - A[last]) / (kTwoPi + A[0] - A[last]));
        else if (A[last] < r) toward(C[0], (r - A[last]) / (kTwoPi + A[0] - A[last]));
    }
    for (int i = 1; i < last; ++i) {
        if (l <= A[i] && A[i] <= r) {
            cover[C[i]] = 1.0f;
            continue;
        }
        if (A[i] < l && l < A[i + 1]) toward(C[i], 1.0f - (l - A[i]) / (A[i + 1] - A[i]));
        if (A[i - 1] < r && r < A[i]) toward(C[i], (r - A[i - 1]) / (A[i] - A[i - 1]));
    }
    if (l <= A[last] && A[last] <= r) {
        cover[C[last]] = 1.0f;
    } else {
        if (A[last - 1] < r && r < A[last]) toward(C[last], (r - A[last - 1]) / (A[last] - A[last - 1]));
        if (A[last] < l) toward(C[last], 1.0f - (l - A[last]) / (kTwoPi + A[0] - A[last]));
        else if (A[0] > l) toward(C[last], 1.0f - (kTwoPi + l - A[last]) / (kTwoPi + A[0] - A[last]));
    }
    // Coverage is not normalised, so total power grows with the number of speakers covered.
    for (int i = 0; i < n; ++i) gains[C[i]] = std::sqrt(cover[C[i]]) * g;
}

}  // namespace

void distributeGain(const SpeakerLayout& layout, float angle, float halfWidth, float g, ChannelGains& gains) {
    if (layout.count <= 0) return;
    // Must come first: the wide case reads a second speaker and needs a half-width below pi.
    if (layout.count == 1 || halfWidth >= kPi) {
        for (int i = 0; i < layout.count; ++i) gains[layout.channels[i]] = g;
    } else if (halfWidth <= 0.0f) {
        panPoint(layout, angle, g, gains);
    } else {
        panWide(layout, angle, halfWidth, g, gains);
    }
}

}  // namespace PlimoPlayer
