#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace plat {

/// Calls `visit` with each element of `list`, front to back, holding it
/// meanwhile; `visit` may change `list`. Unlike iterating a copy, it
/// allocates nothing, for the tree walks that run every frame.
template <typename T, typename Visit>
void forEachHeld(const std::vector<std::shared_ptr<T>>& list, Visit&& visit) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::shared_ptr<T> held = list[i];
        visit(*held);
    }
}

/// The same over weak references, passing over those that are gone.
template <typename T, typename Visit>
void forEachHeld(const std::vector<std::weak_ptr<T>>& list, Visit&& visit) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (const std::shared_ptr<T> held = list[i].lock()) visit(*held);
    }
}

}  // namespace plat
