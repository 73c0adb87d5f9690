/*
 * Open groups form a stack: one is on top while its changes run, so animators called from there
 * find it.
 */
#include "platform/view/AnimationContext.h"

#include <vector>

namespace plat {

namespace {

std::vector<std::unique_ptr<AnimationContext>>& groups() {
    static std::vector<std::unique_ptr<AnimationContext>> stack;
    return stack;
}

}  // namespace

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
    auto group = std::make_unique<AnimationContext>();
    group->completion_ = std::make_shared<Transaction::Completion>(std::move(completion));
    groups().push_back(std::move(group));
    // Groups are held by pointer, so this reference stays good when a nested group makes the
    // vector grow.
    changes(*groups().back());
    // The group's own hold goes here; its animations keep theirs.
    groups().pop_back();
}

AnimationContext& AnimationContext::current() {
    // One shared object: a duration set outside any group stays for later animations outside
    // groups.
    static AnimationContext defaults;
    return groups().empty() ? defaults : *groups().back();
}

}  // namespace plat
