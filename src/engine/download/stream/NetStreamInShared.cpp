#include "engine/download/stream/NetStreamInShared.h"

#include "engine/download/stream/RefForShared.h"

namespace engine::stream_helper {

NetStreamInShared::NetStreamInShared(std::shared_ptr<RefForShared> holder)
    : holder_(std::move(holder)), stream_(holder_->GetStream()) {
    stream_->AddObserver(this);
}

NetStreamInShared::~NetStreamInShared() {
    // Once this returns the stream calls us no more; the holder goes after.
    stream_->RemoveObserver(this);
}

void NetStreamInShared::OnDataValid(NetStreamBase*, std::int64_t offset, std::int64_t size) {
    observers_.Notify(this, offset, size);
}

}  // namespace engine::stream_helper
