#include "engine/record/GlobalVariable.h"

namespace PlimoPlayer {

GlobalVariable* GlobalVariable::getInstance() {
    static GlobalVariable instance;
    return &instance;
}

}  // namespace PlimoPlayer
