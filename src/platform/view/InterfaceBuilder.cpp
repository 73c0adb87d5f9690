#include "platform/view/InterfaceBuilder.h"

#include "platform/view/Responder.h"

namespace plat {

std::vector<ObjectRef> loadInterface(std::string_view name, const ObjectRef& owner) {
    const auto builder = ClassRegistry<InterfaceBuilder>::shared().create(name);
    if (!builder) return {};
    auto objects = builder->build(owner);
    for (const auto& object : objects) {
        if (const auto responder = std::dynamic_pointer_cast<Responder>(object)) responder->awakeFromNib();
    }
    return objects;
}

}  // namespace plat
