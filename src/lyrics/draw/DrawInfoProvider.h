#pragma once

#include "lyrics/draw/DrawInfo.h"

#include <deque>
#include <vector>

/// The pool of draw records a layout fills on every pass. The pool only
/// grows, and its records stay where they are, so a warm pass allocates
/// nothing and a record taken earlier in a pass stays valid.
///
/// Thread contract: main thread only.
class DrawInfoProvider {
public:
    /// The next pool record, appended when the pool is used up. Not cleared.
    DrawInfo& getFreeInfo();
    /// Marks a record to be drawn, in push order.
    void push(DrawInfo& info) { usingInfos_.push_back(&info); }
    const std::vector<DrawInfo*>& getUsefulInfos() const { return usingInfos_; }
    /// Starts a pass: nothing handed out, nothing pushed, every record cleared.
    void clearUsefulInfos();

    std::size_t poolSize() const { return drawInfos_.size(); }

private:
    std::deque<DrawInfo> drawInfos_;
    std::vector<DrawInfo*> usingInfos_;
    std::size_t index_ = 0;
};
