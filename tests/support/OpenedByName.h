#pragma once

// A controller as the pages and the play controls reach it: through the
// native class registered under its class name.
#include "windows/NativeControllerClass.h"

#include <memory>
#include <string_view>

namespace test {

template <class Controller>
std::shared_ptr<Controller> openedByName(std::string_view className) {
    return std::dynamic_pointer_cast<Controller>(nativeController(className));
}

}  // namespace test
