/*
 * Lets FFmpeg read and seek through a data source. The holder passes its own address to the I/O
 * context, and the static callbacks turn that back into the holder to reach the source.
 */
#include "engine/media/extractor/AvioHolder.h"

#include "engine/media/source/DataSource.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace PlimoPlayer {

std::unique_ptr<AvioHolder> AvioHolder::create(DataSource* source) {
    std::unique_ptr<AvioHolder> holder(new AvioHolder(source));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer == nullptr) return nullptr;
    const bool seekable = source != nullptr && source->isSeekable();
    // The heap-allocated holder keeps its address when the unique_ptr is moved out, so the pointer
    // given to the library stays valid for as long as the holder lives.
    holder->io_.reset(avio_alloc_context(buffer, kBufferSize, 0, holder.get(), &AvioHolder::readPacket, nullptr,
                                         seekable ? &AvioHolder::seekPacket : nullptr));
    if (!holder->io_) {
        // The context takes over the buffer only when it is created; on failure it still has to be
        // freed here.
        av_free(buffer);
        return nullptr;
    }
    holder->io_->max_packet_size = kBufferSize;
    holder->io_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    return holder;
}

int AvioHolder::readPacket(void* opaque, std::uint8_t* buffer, int size) {
    const auto* holder = static_cast<AvioHolder*>(opaque);
    if (holder == nullptr || holder->source_ == nullptr) return AVERROR_EOF;
    // Negative results are passed on to the library as errors.
    const int count = holder->source_->read(buffer, size);
    // A source says "no more" with 0; the library wants that spelt as end
    // of file, or it keeps asking.
    return count == 0 ? AVERROR_EOF : count;
}

std::int64_t AvioHolder::seekPacket(void* opaque, std::int64_t offset, int whence) {
    const auto* holder = static_cast<AvioHolder*>(opaque);
    if (holder == nullptr || holder->source_ == nullptr) return 0;
    // AVSEEK_FORCE is only a hint mixed into whence, so it is removed; a size query (AVSEEK_SIZE)
    // still reaches the source.
    return holder->source_->seek(offset, whence & ~AVSEEK_FORCE);
}

}  // namespace PlimoPlayer
