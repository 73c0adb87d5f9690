#pragma once

#include <array>

namespace PlimoPlayer {

inline constexpr int kReverbMaxChannels = 9;

/// Per output channel number, the gain a sound gets.
using ChannelGains = std::array<float, kReverbMaxChannels>;

/// Speakers in index order: angle in radians (ascending around the listener)
/// and the output channel number each feeds.
struct SpeakerLayout {
    int count = 0;
    std::array<int, kReverbMaxChannels> channels{};
    std::array<float, kReverbMaxChannels> angles{};
};

/// Spreads gain `g` over the speakers for a source at `angle` covering
/// `halfWidth` to either side: a point source pans between the two
/// speakers around it, a wider one fills every speaker it covers and
/// partly those beside its edges, and a half-width of pi or more reaches
/// every speaker fully. Adds nothing to channels no speaker feeds; clears
/// nothing.
void distributeGain(const SpeakerLayout& layout, float angle, float halfWidth, float g, ChannelGains& gains);

}  // namespace PlimoPlayer
