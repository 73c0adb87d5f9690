#pragma once

#include "platform/app/ClassRegistry.h"
#include "platform/value/Value.h"

#include <memory>
#include <string_view>
#include <vector>

namespace plat {

/// Makes the objects of one interface (a storyboard or nib) and wires their
/// outlets, to the owner among others. Builders register a factory by the
/// interface's name on `ClassRegistry<InterfaceBuilder>`; there is no file
/// format to read.
class InterfaceBuilder {
public:
    virtual ~InterfaceBuilder() = default;
    virtual std::vector<ObjectRef> build(const ObjectRef& owner) = 0;
};

/// Builds the interface registered as `name`, then calls `awakeFromNib` on
/// each object made, in the order made. Nothing for a name without builder.
std::vector<ObjectRef> loadInterface(std::string_view name, const ObjectRef& owner = nullptr);

/// The first object of the interface that is a `T`, or nullptr.
template <class T>
std::shared_ptr<T> instantiateFromInterface(std::string_view name, const ObjectRef& owner = nullptr) {
    for (const auto& object : loadInterface(name, owner)) {
        if (auto typed = std::dynamic_pointer_cast<T>(object)) return typed;
    }
    return nullptr;
}

}  // namespace plat
