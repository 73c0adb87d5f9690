#pragma once

#include "player/core/ZQPlayControlProtocol.h"

#include <memory>
#include <mutex>
#include <span>
#include <vector>

/// The registry of player members: each player registers itself, and a
/// player about to play asks the others to stop. Members are held strongly
/// and are equal by identity.
///
/// Thread contract: every operation from any thread. A walk asks the members
/// it found when it began, outside the registry's lock, so `askStop` may
/// change the registry without deadlock; a member registered meanwhile is
/// not asked by that walk.
class ZQPlayerController {
public:
    using Member = std::shared_ptr<ZQPlayControlProtocol>;

    /// Made at the first call, alive for the whole run.
    static const std::shared_ptr<ZQPlayerController>& sharedPlayerController();

    /// Appends the member unless it is registered already; null is ignored.
    void registerControlMember(Member member);
    /// Removes the member when it is registered.
    void removeControlMember(const Member& member);
    /// Asks every member, in registration order, that `keepPlaying` does not
    /// hold to stop. Nothing held asks every member.
    void askOtherStopExceptMember(std::span<const Member> keepPlaying = {});
    /// Asks the one member to stop; null is ignored.
    void askStopMember(const Member& member);

    /// The members in registration order.
    std::vector<Member> memberArray() const;
    /// Replaces the list, keeping the first of equal members and no null.
    void setMemberArray(std::vector<Member> members);

private:
    mutable std::mutex mutex_;
    std::vector<Member> memberArray_;
};
