#include "engine/p2p/file/BlockWriteRun.h"

#include <utility>

namespace plimo_p2p::detail {

void BlockWriteRun::Add(std::shared_ptr<IDownloadFileCallback> callback, const std::uint8_t* data,
                        std::int32_t length, std::int64_t offset) {
    if (callback_ && callback == callback_ && data == data_ + length_ && offset == offset_ + length_) {
        length_ += length;
        return;
    }
    Flush();
    callback_ = std::move(callback);
    data_ = data;
    length_ = length;
    offset_ = offset;
}

void BlockWriteRun::Flush() {
    if (!callback_) return;
    const auto callback = std::move(callback_);
    callback_.reset();
    callback->OnData(data_, length_, offset_);
}

}  // namespace plimo_p2p::detail
