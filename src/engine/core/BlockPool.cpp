#include "engine/core/BlockPool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace PlimoPlayer {

namespace {

// Every block starts with its capacity; the bytes handed out follow at an
// offset that keeps them aligned for any sample type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t capacityOf(const std::uint8_t* header) {
    std::size_t capacity = 0;
    std::memcpy(&capacity, header, sizeof capacity);
    return capacity;
}

}  // namespace

BlockPool::~BlockPool() {
    for (std::uint8_t* header : kept_) engineRelease(header);
}

EngineBytes BlockPool::take(std::size_t size) {
    std::uint8_t* header = nullptr;
    std::uint8_t* tooSmall = nullptr;
    {
        AutoMutex lock(&mutex_);
        // Newest first: in steady play the block just handed back fits.
        const auto fits = std::find_if(kept_.rbegin(), kept_.rend(),
                                       [size](const std::uint8_t* kept) { return capacityOf(kept) >= size; });
        if (fits != kept_.rend()) {
            header = *fits;
            kept_.erase(std::next(fits).base());
        } else if (!kept_.empty()) {
            // Blocks have grown: one too small goes, so the pool never holds
            // more than were in flight.
            tooSmall = kept_.back();
            kept_.pop_back();
        }
    }
    if (tooSmall != nullptr) engineRelease(tooSmall);
    if (header == nullptr) {
        if (size > std::numeric_limits<std::size_t>::max() - kHeader) return EngineBytes(nullptr, {this});
        header = static_cast<std::uint8_t*>(::operator new(kHeader + size, std::nothrow));
        if (header == nullptr) return EngineBytes(nullptr, {this});
        std::memcpy(header, &size, sizeof size);
    }
    return EngineBytes(header + kHeader, {this});
}

void BlockPool::give(std::uint8_t* bytes) noexcept {
    if (bytes == nullptr) return;
    std::uint8_t* header = bytes - kHeader;
    AutoMutex lock(&mutex_);
    try {
        kept_.push_back(header);
    } catch (const std::bad_alloc&) {
        engineRelease(header);
    }
}

void returnToPool(BlockPool& pool, std::uint8_t* bytes) noexcept { pool.give(bytes); }

}  // namespace PlimoPlayer
