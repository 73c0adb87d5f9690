#pragma once

#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/media/source/NetStreamObject.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plimo::download {

/// Hands a cache stream of the download engine to the media engine through
/// the player's stream interface, so that neither engine includes the other:
/// only the download management above both knows them together.
/// Names map one to one: status is the state, valid length the available
/// bytes, size the file size, a request the reader position, online the
/// writable flag; the error code is the close reason less 100 when one is set.
///
/// Thread contract: every operation may be called from any thread. The
/// adapter observes its stream; a notice arrives under the stream's observer
/// lock and is passed on under the adapter's own, so the order is always
/// stream lock, then adapter lock. Player observers must not add or remove
/// observers from their notice.
class PlayerStreamAdapter final : public PlimoPlayer::NetStreamObject, private engine::IStreamData {
public:
    /// A new adapter with one reference, the caller's; it takes a reference
    /// of its own on `stream`. Null for a null stream.
    static PlimoPlayer::NetStreamObject* Create(engine::NetStreamObject* stream);

    std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    std::uint32_t Release() override;
    int GetStatus() override { return stream_->GetState(); }
    std::int64_t GetValidLength(std::int64_t offset) override { return stream_->GetAvailable(offset); }
    int Read(void* buffer, int length, std::int64_t offset) override { return stream_->Read(buffer, length, offset); }
    std::int64_t GetSize() override { return stream_->GetFileSize(); }
    void Request(std::int64_t offset, int length) override { stream_->SetReaderPosition(offset, length); }
    void AddObserver(PlimoPlayer::NetStreamObserver* observer) override;
    void RemoveObserver(PlimoPlayer::NetStreamObserver* observer) override;
    bool IsOnline() override { return stream_->IsWritable(); }
    int GetErrorCode() override;

private:
    explicit PlayerStreamAdapter(engine::NetStreamObject* stream);
    ~PlayerStreamAdapter() override;

    void OnDataValid(engine::NetStreamBase* stream, std::int64_t offset, std::int64_t size) override;

    std::atomic<std::uint32_t> refs_{1};
    const engine::StreamAutoPtr<engine::NetStreamObject> stream_;
    std::mutex observerMutex_;
    std::vector<PlimoPlayer::NetStreamObserver*> observers_;
};

}  // namespace plimo::download
