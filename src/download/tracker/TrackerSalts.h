#pragma once

#include <optional>
#include <string>

/// The salts that sign the tracker queries, agreed with the service. They are
/// a deployment setting, not code: the bundle resource "TrackerSalts.plist"
/// holds them under "song" (9 ASCII characters), "mv" (12 ASCII characters)
/// and "cloud" (40 lower-case hexadecimal digits). The file is read at each
/// request; the values are secrets and never logged.
/// Thread contract: no state; any thread.
enum class TrackerSalt { Song, MV, Cloud };

/// The salt when the file holds it in its form; otherwise nothing, and an
/// error record that names the key.
std::optional<std::string> trackerSalt(TrackerSalt salt);
