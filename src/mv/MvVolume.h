#pragma once

#include "platform/value/Value.h"

#include <cstddef>

/// The volume songs and videos share, "Base"/"PlayVolume", as a video's
/// gain. Pages can write any value there through the settings commands, so
/// it is clamped to 0–1; what is not a number, NaN included, counts as the
/// default 1.0.
float mvVolumeFromSetting(const plat::Value& setting);

/// The volume control's image for a volume: 0 silent, 1 low, 2 loud. The
/// volume is compared after widening to double, so a stored 0.3 lies just
/// above the 0.3 bound and shows loud.
std::size_t mvVolumeIconIndex(float volume);
