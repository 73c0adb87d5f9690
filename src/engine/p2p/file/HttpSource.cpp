/*
 * Fetches one range of blocks over HTTP and passes what the client reports on to the owner. A
 * range is set first, then a reply is made whose user pointer is the address of a registry cell,
 * not of the slot. The static callbacks lock the registry, look the cell up and call the owner
 * with the lock still held, so the owner must not call a locking member such as SetRange or Reset
 * from there: the mutex is not recursive.
 */
#include "engine/p2p/file/HttpSource.h"

#include "engine/p2p/common/BlockTicks.h"
#include "engine/p2p/file/IDownloadDataReceiver.h"

#include <map>
#include <memory>
#include <mutex>

namespace plimo_p2p::detail {

struct HttpSource::Handle {
    HttpSource* slot = nullptr;
};

namespace {

// Keyed by the cell's own address, so a late callback's pointer is only compared, not followed,
// until its cell is known to exist.
struct Registry {
    std::mutex mutex;
    std::map<const void*, std::unique_ptr<HttpSource::Handle>> handles;
};

// Never destroyed: the HTTP client's thread may still run a reply callback
// while static objects are torn down at exit.
Registry& TheRegistry() {
    static auto* const registry = new Registry;
    return *registry;
}

// The slot of a live handle, with the registry mutex held by `lock`.
HttpSource* SlotOf(void* user, const std::unique_lock<std::mutex>& lock) {
    (void)lock;
    auto& handles = TheRegistry().handles;
    const auto found = handles.find(user);
    return found == handles.end() ? nullptr : found->second->slot;
}

}  // namespace

struct HttpSourceCallbacks {
    static std::int32_t Data(void* user, std::int64_t offset, const std::uint8_t* data, std::int32_t length,
                             std::int64_t /*contentLength*/, std::int64_t requestId) {
        std::unique_lock lock(TheRegistry().mutex);
        HttpSource* const slot = SlotOf(user, lock);
        if (slot == nullptr) return -1;
        IDownloadDataReceiver* const owner = slot->owner_;
        const auto id = static_cast<std::uint64_t>(requestId);
        // With the range starting at block 32, a piece at body offset 16384 is 16 blocks in and is
        // reported as block 48.
        if (length > 0) {
            // The client hands over pieces of exactly the receive limit, a
            // whole number of blocks, so every piece starts on a block.
            const auto block = static_cast<std::int32_t>(slot->rangeStart_ + offset / HttpSource::kBlockSize);
            if (owner != nullptr) owner->OnHttpData(block, data, length, slot->id_);
            return communicate::THttpStreamReply::kKeepLimit;
        }
        // A length of 0 ends the body. For 3 blocks the expected length is 3072: an end at 3072 is
        // reported as closed, an end at 2048 as cut short.
        if (length == 0 && offset == slot->ExpectedLength()) {
            if (owner != nullptr) owner->OnHttpClose(slot->id_, id, slot->rangeStart_);
        } else if (owner != nullptr) {
            owner->OnHttpResponse(slot->id_, id, slot->rangeStart_, HttpSource::kCodeCutShort, requestId);
        }
        return -1;
    }

    static std::int32_t Response(void* user, std::int64_t requestId, std::int32_t kind, std::int32_t status,
                                 std::int64_t /*contentLength*/, std::int64_t total,
                                 const communicate::HeaderList& /*headers*/, const communicate::TextList& /*texts*/) {
        std::unique_lock lock(TheRegistry().mutex);
        HttpSource* const slot = SlotOf(user, lock);
        if (slot == nullptr) return -1;
        std::int32_t code = 0;
        if (kind == 11) {
            code = HttpSource::kCodeRedirectFailed;
        } else if (kind == 10) {
            code = HttpSource::kCodeResolveFailed;
        } else if (kind != 0) {
            code = HttpSource::kCodeFailed;
        } else if (status >= 200 && status <= 299) {
            // A 2xx answer is accepted only with a positive total that equals the file size; a
            // file size of 0 accepts any positive total. With 5000 expected, a total of 4096 gives
            // kCodeWrongTotal. Acceptance returns at once, without a call to the owner.
            if (total <= 0) {
                code = HttpSource::kCodeFailed;
            } else if (slot->fileSize_ == 0 || slot->fileSize_ == static_cast<std::uint64_t>(total)) {
                return communicate::THttpStreamReply::kKeepLimit;
            } else {
                code = HttpSource::kCodeWrongTotal;
            }
        } else {
            code = status;
        }
        if (slot->owner_ != nullptr) {
            slot->owner_->OnHttpResponse(slot->id_, static_cast<std::uint64_t>(requestId), slot->rangeStart_, code,
                                         total);
        }
        return -1;
    }

    static void Close(void* user) {
        const std::lock_guard lock(TheRegistry().mutex);
        TheRegistry().handles.erase(user);
    }

    static void Headers(void* user, std::int64_t /*requestId*/, const std::string& /*location*/,
                        communicate::HeaderList& destination, const communicate::TextList& /*texts*/) {
        std::unique_lock lock(TheRegistry().mutex);
        HttpSource* const slot = SlotOf(user, lock);
        if (slot == nullptr || &destination == &slot->extraHeaders_) return;
        destination.insert(destination.end(), slot->extraHeaders_.begin(), slot->extraHeaders_.end());
    }
};

HttpSource::HttpSource(std::int32_t id, std::uint64_t fileSize) : id_(id), fileSize_(fileSize) {}

HttpSource::~HttpSource() { Unregister(); }

bool HttpSource::SetRange(std::int32_t start, std::int32_t count, bool toEnd) {
    // The callbacks of this slot's live reply read the range.
    const std::lock_guard lock(TheRegistry().mutex);
    rangeStart_ = start;
    blockCount_ = count;
    toEnd_ = toEnd;
    nextBlock_ = start;
    return true;
}

bool HttpSource::GetRange(std::int32_t& start, std::int32_t& count) const {
    start = rangeStart_;
    count = blockCount_;
    return !IsIdle();
}

bool HttpSource::GetRemaining(std::int32_t& next, std::int32_t& left) const {
    if (IsIdle()) return false;
    next = nextBlock_;
    left = rangeStart_ + blockCount_ - nextBlock_;
    return true;
}

// A range to the end counts bytes, since the last block may be short: a file of 5000 bytes from
// block 2 gives 5000 - 2048 = 2952, not 3072. The casts come before the multiplication because
// block 2097152 already starts past the largest 32-bit int.
std::int64_t HttpSource::ExpectedLength() const {
    const std::int64_t startByte = static_cast<std::int64_t>(rangeStart_) * kBlockSize;
    return toEnd_ ? static_cast<std::int64_t>(fileSize_) - startByte
                  : static_cast<std::int64_t>(blockCount_) * kBlockSize;
}

ReplyPtr HttpSource::CreateReply() {
    if (IsIdle() || blockCount_ <= 0) return nullptr;
    ReplyPtr reply(new communicate::THttpStreamReply);
    reply->AddRef();
    // 16 blocks, 16384 bytes. Data divides offsets by the block size and relies on this being a
    // whole multiple of it.
    reply->SetRecvLimit(kPieceBlocks * kBlockSize);
    reply->SetAppHeaders(true);
    reply->SetRange(static_cast<std::int64_t>(rangeStart_) * kBlockSize,
                    toEnd_ ? -1 : static_cast<std::int64_t>(blockCount_) * kBlockSize);
    auto handle = std::make_unique<Handle>();
    handle->slot = this;
    // Taken before the move below, which empties handle. The cell is registered before the
    // callbacks are set, so the first of them finds it.
    void* const user = handle.get();
    {
        const std::lock_guard lock(TheRegistry().mutex);
        TheRegistry().handles.emplace(user, std::move(handle));
    }
    reply->SetCallbacks(&HttpSourceCallbacks::Data, &HttpSourceCallbacks::Response, &HttpSourceCallbacks::Close,
                        &HttpSourceCallbacks::Headers, user);
    timeout_ = kTimeoutMs;
    lastActivity_ = NowTick();
    return reply;
}

// Repeated or out-of-order blocks change neither the progress nor the activity time. After a Reset
// the next block and the range end are both -1, so the second test refuses block -1 too.
void HttpSource::OnBlockDone(std::int32_t block) {
    if (block != nextBlock_ || block >= rangeStart_ + blockCount_) return;
    ++nextBlock_;
    lastActivity_ = NowTick();
}

void HttpSource::Reset() {
    const std::lock_guard lock(TheRegistry().mutex);
    rangeStart_ = -1;
    nextBlock_ = -1;
    blockCount_ = 0;
    lastActivity_ = 0;
    timeout_ = 0;
}

void HttpSource::ResetIfStart(std::int32_t block) {
    if (rangeStart_ == block) Reset();
}

void HttpSource::Abort() {
    Unregister();
    Reset();
}

void HttpSource::SetOwner(IDownloadDataReceiver* owner) {
    // Unregister takes the mutex itself, so it must finish before the guard below. Setting a new
    // owner later doesn't reconnect the old replies.
    if (owner == nullptr) Unregister();
    const std::lock_guard lock(TheRegistry().mutex);
    owner_ = owner;
}

void HttpSource::SwapHeaders(communicate::HeaderList& headers) {
    const std::lock_guard lock(TheRegistry().mutex);
    extraHeaders_.swap(headers);
}

void HttpSource::SetUrls(const std::string& url, const std::string& host) {
    url_ = url;
    host_ = host;
}

// Several cells may point at this slot, as earlier replies can still be open, so the whole map is
// walked. The cells stay until Close, because the client still holds their addresses. Taking the
// mutex also waits for a running callback to finish.
void HttpSource::Unregister() {
    const std::lock_guard lock(TheRegistry().mutex);
    for (auto& [user, handle] : TheRegistry().handles) {
        if (handle->slot == this) handle->slot = nullptr;
    }
}

}  // namespace plimo_p2p::detail
