/*
 * Turns a class name into a controller through the class registry, with nullptr for an
 * unregistered name.
 */
#include "windows/NativeControllerClass.h"

#include "platform/app/ClassRegistry.h"

std::shared_ptr<CommonViewController> nativeController(std::string_view className) {
    const auto native = plat::ClassRegistry<NativeControllerClass>::shared().create(className);
    return native ? native->getController() : nullptr;
}
