#pragma once

#include "platform/dispatch/OperationQueue.h"

class ZQCorePlayerManager;

namespace PlimoPlayer {
class AudioEffect;
}

/// Switches `effect` on behind a short dip of the player's volume, so that
/// the new sound fades in over about 380 ms instead of jumping in: 1/8 of
/// the volume for 200 ms, 1/4 for 100 ms, then up in steps of 0.1 every
/// 10 ms and back to the volume. When someone else changes the volume during
/// the dip, the dip carries on from that volume and ends there. A cancelled
/// dip restores the volume at its next step and returns.
///
/// Thread contract: blocks its thread for the whole dip; the caller keeps
/// other dips of the same player out while it runs.
void runVolumeDip(ZQCorePlayerManager& player, PlimoPlayer::AudioEffect& effect,
                  const plat::OperationQueue::Operation& operation);
