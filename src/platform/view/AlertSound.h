#pragma once

#include <vector>

namespace plat {

/// The user's alert sound.
inline constexpr unsigned kUserAlertSound = 0x1000;

/// Plays a system sound by id; headless it is only recorded.
void playAlertSound(unsigned id);
/// The ids played so far, oldest first (tests).
const std::vector<unsigned>& playedAlertSounds();
void clearPlayedAlertSounds();

}  // namespace plat
