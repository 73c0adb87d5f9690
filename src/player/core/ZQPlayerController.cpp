/*
 * Keeps an ordered list of distinct, non-null players behind one mutex. A request to stop walks a
 * copy of that list, because `std::mutex` is not recursive and a member may call back into the
 * registry from `askStop`. The copy also holds each member alive until the walk ends.
 */
#include "player/core/ZQPlayerController.h"

#include <algorithm>

const std::shared_ptr<ZQPlayerController>& ZQPlayerController::sharedPlayerController() {
    // A function-local static is initialized once, even when several threads make the first call
    // together.
    static const auto shared = std::make_shared<ZQPlayerController>();
    return shared;
}

void ZQPlayerController::registerControlMember(Member member) {
    if (!member) return;
    std::lock_guard lock(mutex_);
    if (std::find(memberArray_.begin(), memberArray_.end(), member) == memberArray_.end()) {
        memberArray_.push_back(std::move(member));
    }
}

void ZQPlayerController::removeControlMember(const Member& member) {
    std::lock_guard lock(mutex_);
    std::erase(memberArray_, member);
}

void ZQPlayerController::askOtherStopExceptMember(std::span<const Member> keepPlaying) {
    for (const Member& member : memberArray()) {
        if (std::find(keepPlaying.begin(), keepPlaying.end(), member) == keepPlaying.end()) member->askStop();
    }
}

void ZQPlayerController::askStopMember(const Member& member) {
    if (member) member->askStop();
}

std::vector<ZQPlayerController::Member> ZQPlayerController::memberArray() const {
    std::lock_guard lock(mutex_);
    return memberArray_;
}

void ZQPlayerController::setMemberArray(std::vector<Member> members) {
    std::vector<Member> kept;
    for (Member& member : members) {
        // Filtering runs before the lock is taken: {A, null, B, A} becomes {A, B}.
        if (member && std::find(kept.begin(), kept.end(), member) == kept.end()) kept.push_back(std::move(member));
    }
    std::lock_guard lock(mutex_);
    memberArray_ = std::move(kept);
}
