/*
 * Holds objects under string keys in one process-wide table, each access under the mutex; despite
 * the name, objects are found by key, not by order.
 */
#include "foundation/reactions/CmdDataStack.h"

CmdDataStack& CmdDataStack::shared() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static auto* const stack = new CmdDataStack();
    return *stack;
}

bool CmdDataStack::pushStackObject(const std::string& key, plat::ObjectRef object) {
    std::lock_guard lock(mutex_);
    // A key already present keeps its object, and the result is false.
    return objects_.try_emplace(key, std::move(object)).second;
}

plat::ObjectRef CmdDataStack::getStackObject(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(key);
    return it == objects_.end() ? nullptr : it->second;
}

plat::ObjectRef CmdDataStack::popStackObject(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(key);
    if (it == objects_.end()) return nullptr;
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
}
