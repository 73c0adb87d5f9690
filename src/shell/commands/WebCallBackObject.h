#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

/// A native completion that waits for the click on a control of a common
/// view shown in a page; it hears the clicked control's id.
class WebCallBackObject : public plat::Object {
public:
    using CallbackBlock = std::function<void(std::int64_t controlId)>;

    const CallbackBlock& callbackBlock() const { return callbackBlock_; }
    void setCallbackBlock(CallbackBlock block) { callbackBlock_ = std::move(block); }

private:
    CallbackBlock callbackBlock_;
};

/// The completions waiting for a click, by block id: the object filed in
/// `CmdDataStack` under `kKey`.
///
/// Thread contract: main thread only.
class WebCallBackStack : public plat::Object {
public:
    static constexpr const char* kKey = "CommonCmdHandler.BlockStack";

    /// A block id that no other completion of this run has.
    static std::int64_t nextBlockId();

    void setObject(std::int64_t blockId, std::shared_ptr<WebCallBackObject> holder) {
        holders_.insert_or_assign(blockId, std::move(holder));
    }
    std::shared_ptr<WebCallBackObject> objectForKey(std::int64_t blockId) const {
        const auto it = holders_.find(blockId);
        return it == holders_.end() ? nullptr : it->second;
    }
    void removeObjectForKey(std::int64_t blockId) { holders_.erase(blockId); }
    std::size_t count() const { return holders_.size(); }

private:
    std::map<std::int64_t, std::shared_ptr<WebCallBackObject>> holders_;
};
