/*
 * Creates the one shared key list on first use.
 */
#include "platform/keyboard/SymbolicHotKeys.h"

namespace plat {

SymbolicHotKeys& SymbolicHotKeys::shared() {
    static SymbolicHotKeys keys;
    return keys;
}

}  // namespace plat
