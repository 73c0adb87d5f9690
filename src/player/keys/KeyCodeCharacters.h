#pragma once

#include <cstdint>
#include <string>

/// The one-character string that the key types with no modifier on the
/// current keyboard layout; empty for a key that types nothing. Reads the
/// layout at every call.
std::string stringForKeyCode(std::uint16_t virtualCode);

/// The key code that types the character, from a table of the strings of
/// keys 0 to 127 built at the first call (the lower code wins a tie) and
/// kept for the rest of the run; 0xFFFF when no key types it.
///
/// Thread contract: main thread (the table is built without a lock).
std::uint16_t keyCodeForCharacter(char16_t unit);
