#pragma once

#include "platform/value/Value.h"

#include <functional>
#include <memory>

/// One block of work wrapped as an object, the unit that ZQDispatch runs and
/// that block timers carry in their user information.
class ZQBlockObj : public plat::Object {
public:
    using Block = std::function<void()>;

    static std::shared_ptr<ZQBlockObj> blockObj(Block block) { return std::make_shared<ZQBlockObj>(std::move(block)); }
    explicit ZQBlockObj(Block block) : block_(std::move(block)) {}

    const Block& block() const { return block_; }
    /// Runs the block, if there is one.
    void run() const {
        if (block_) block_();
    }
    std::string description() const override { return "<ZQBlockObj>"; }

private:
    const Block block_;
};

using ZQBlockObjRef = std::shared_ptr<ZQBlockObj>;
