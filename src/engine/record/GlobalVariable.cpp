/*
 * Keeps the one shared record in a function-local static object.
 */
#include "engine/record/GlobalVariable.h"

namespace PlimoPlayer {

GlobalVariable* GlobalVariable::shared() {
    static GlobalVariable instance;
    return &instance;
}

}  // namespace PlimoPlayer
