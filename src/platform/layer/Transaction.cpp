/*
 * Keeps a stack of open transactions and answers each setting from the innermost frame that set
 * it, or else from a default. Setters write to the top frame and do nothing when no transaction is
 * open. The stack has no lock, so it depends on the main thread contract.
 */
#include "platform/layer/Transaction.h"

#include "platform/runloop/RunLoop.h"

#include <optional>
#include <vector>

namespace plat {

namespace {

struct Frame {
    // Empty means not set in this frame, which differs from false: an inner false overrides an
    // outer true.
    std::optional<bool> disableActions;
    std::optional<double> duration;
    std::optional<TimingFunction> timing;
    std::shared_ptr<Transaction::Completion> completion;
};

std::vector<Frame>& stack() {
    static std::vector<Frame> frames;
    return frames;
}

template <class T>
std::optional<T> innermost(std::optional<T> Frame::*field) {
    const auto& frames = stack();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if ((*it).*field) return (*it).*field;
    }
    return std::nullopt;
}

}  // namespace

Transaction::Completion::~Completion() {
    // Reached when the last shared reference goes, be it the frame's or an animation's.
    if (block) RunLoop::main().perform(std::move(block));
}

void Transaction::begin() { stack().emplace_back(); }

void Transaction::commit() {
    if (!stack().empty()) stack().pop_back();
}

bool Transaction::disableActions() { return innermost(&Frame::disableActions).value_or(false); }
double Transaction::animationDuration() { return innermost(&Frame::duration).value_or(0.25); }
TimingFunction Transaction::animationTimingFunction() {
    return innermost(&Frame::timing).value_or(TimingFunction::systemDefault());
}

void Transaction::setDisableActions(bool disable) {
    if (!stack().empty()) stack().back().disableActions = disable;
}
void Transaction::setAnimationDuration(double seconds) {
    if (!stack().empty()) stack().back().duration = seconds;
}
void Transaction::setAnimationTimingFunction(TimingFunction function) {
    if (!stack().empty()) stack().back().timing = function;
}
void Transaction::setCompletionBlock(std::function<void()> block) {
    // Replacing a completion drops the frame's hold on the earlier one, whose block is then handed
    // to the run loop if nothing else holds it.
    if (!stack().empty()) stack().back().completion = std::make_shared<Completion>(std::move(block));
}

std::shared_ptr<Transaction::Completion> Transaction::currentCompletion() {
    const auto& frames = stack();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->completion) return it->completion;
    }
    return nullptr;
}

}  // namespace plat
