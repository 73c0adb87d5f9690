#pragma once

namespace plat {

/// The virtual key code of a key by its unshifted GDK key value, as the
/// stored hot-key tables number keys (49 space, 123 to 126 the arrows);
/// -1 for keys they have no number for.
int virtualKeyCode(unsigned gdkKeyval);

/// The GDK key value (an X keysym) of the key with the virtual key code;
/// GDK_KEY_VoidSymbol for codes with none.
unsigned gdkKeyval(int virtualCode);

}  // namespace plat
