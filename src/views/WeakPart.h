#pragma once

#include <memory>

/// A weak pointer to `part`, a member held by value, that expires with the
/// object that holds it: what the page's parts capture in their callbacks
/// in place of the owner's weak self.
template <class Part>
std::weak_ptr<Part> weakPart(const std::weak_ptr<void>& owner, Part* part) {
    const auto alive = owner.lock();
    if (!alive) return {};
    return std::shared_ptr<Part>(alive, part);
}
