#pragma once

#include "platform/subscription/Subscription.h"

#include <memory>

namespace plat {
class RunLoopTimer;
class View;
}
class TipsView;

/// Shows one tip at a time, centred over its parent and kept centred while
/// the parent's frame changes. A tip fades out after its duration and is
/// then removed; a new tip replaces the shown one at once.
///
/// Thread contract: main thread only.
class TipsManager {
public:
    static TipsManager& shared();

    /// A tip without a parent shows nothing.
    void showTips(const std::shared_ptr<TipsView>& tip, const std::shared_ptr<plat::View>& parent);
    /// Removes the shown tip at once.
    void hide();

    const std::shared_ptr<TipsView>& showingTips() const { return showingTips_; }
    const std::shared_ptr<plat::RunLoopTimer>& delayTimer() const { return delayTimer_; }

private:
    TipsManager() = default;
    void center();
    void fadeOut();
    void innerRemove();

    std::shared_ptr<TipsView> showingTips_;
    // Held while its tip shows, so the frame observation never outlives it.
    std::shared_ptr<plat::View> parent_;
    plat::Subscription parentFrame_;
    std::shared_ptr<plat::RunLoopTimer> delayTimer_;
};
