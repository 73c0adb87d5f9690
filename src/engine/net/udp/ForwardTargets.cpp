/*
 * Counts registrations per peer under a mutex, and ties each count to a Registration that gives it
 * back when destroyed, assigned over or moved on. The handle holds its owner weakly, so it may
 * outlive the set.
 */
#include "engine/net/udp/ForwardTargets.h"

#include <utility>

namespace communicate::detail {

ForwardTargets::Registration::Registration(std::weak_ptr<ForwardTargets> owner, const TSockAddr& peer)
    : owner_(std::move(owner)), peer_(peer) {}

ForwardTargets::Registration::~Registration() { Release(); }

// The source is left without an owner, so its destructor does not give the same count back twice.
ForwardTargets::Registration::Registration(Registration&& other) noexcept
    : owner_(std::exchange(other.owner_, {})), peer_(other.peer_) {}

ForwardTargets::Registration& ForwardTargets::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        Release();
        owner_ = std::exchange(other.owner_, {});
        peer_ = other.peer_;
    }
    return *this;
}

void ForwardTargets::Registration::Release() {
    if (const auto owner = owner_.lock()) owner->Remove(peer_);
    owner_.reset();
}

ForwardTargets::Registration ForwardTargets::Add(const TSockAddr& peer) {
    {
        const std::lock_guard lock(mutex_);
        ++counts_[KeyOf(peer)];
    }
    // The set must be held by a shared_ptr; otherwise this pointer is empty and the peer is never
    // removed.
    return Registration(weak_from_this(), peer);
}

bool ForwardTargets::Contains(const TSockAddr& peer) const {
    const std::lock_guard lock(mutex_);
    return counts_.contains(KeyOf(peer));
}

void ForwardTargets::Remove(const TSockAddr& peer) {
    const std::lock_guard lock(mutex_);
    const auto found = counts_.find(KeyOf(peer));
    // Two sessions with one peer count 2, so the peer stays until both are released.
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
}

ForwardPolicy OnlyToTargets(std::shared_ptr<const ForwardTargets> targets, ForwardPolicy addressTest) {
    return
        [targets = std::move(targets), addressTest = std::move(addressTest)](const TInAddr& target, std::int32_t port) {
            return addressTest(target, port) && targets->Contains({target, port});
        };
}

}  // namespace communicate::detail
