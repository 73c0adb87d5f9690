#pragma once

#include "platform/app/ClassRegistry.h"
#include "platform/value/Value.h"

#include <memory>
#include <string_view>
#include <vector>

namespace plat {

/// Makes the objects of one interface (a storyboard or nib) and wires their
/// outlets, to the owner among others. Builders register a factory by the
/// interface's name on `ClassRegistry<InterfaceBuilder>`. An interface
/// without a builder may come from an interface file (see InterfaceFile.h),
/// whose views are made by class name through `ClassRegistry<View>`.
class InterfaceBuilder {
public:
    virtual ~InterfaceBuilder() = default;
    virtual std::vector<ObjectRef> build(const ObjectRef& owner) = 0;
};

/// Builds the interface registered as `name`, else the views of the file
/// "name.view" in the resource folder, then calls `awakeFromNib` on each
/// object made (subviews too), in the order made, and answers the top-level
/// ones. Nothing for a name with neither, and for a file that does not read
/// or names a class that is not registered (the reason goes to the system log).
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
