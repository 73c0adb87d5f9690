#include "engine/p2p/file/BlockWriteRun.h"

#include <utility>

namespace plimo_p2p::detail {

void BlockWriteRun::Add(std::shared_ptr<IDownloadFileCallback> callback, const std::uint8_t* data,
                        std::int32_t length, std::int64_t offset) {
    const bool follows = callback_ && callback == callback_ &&
                         offset == offset_ + static_cast<std::int64_t>(bytes_.size()) &&
                         bytes_.size() + static_cast<std::size_t>(length) <= kCapacity;
    if (!follows) {
        Flush();
        callback_ = std::move(callback);
        offset_ = offset;
    }
    bytes_.insert(bytes_.end(), data, data + length);
}

void BlockWriteRun::Flush() {
    if (!callback_) return;
    const auto callback = std::exchange(callback_, nullptr);
    callback->OnData(bytes_.data(), static_cast<std::int32_t>(bytes_.size()), offset_);
    bytes_.clear();
}

}  // namespace plimo_p2p::detail
