#pragma once

#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/StreamObserverList.h"

#include <memory>

namespace engine::stream_helper {

class RefForShared;

/// The stream a reader receives: it keeps the shared stream alive through
/// its holder and forwards every operation to it, except its observers,
/// which it keeps itself and tells of the stream's data changes as its own.
/// A reader thus keeps reading after the task has dropped its stream; the
/// stream then reports its closed state.
///
/// Thread contract: any thread. The observer list has its own lock; every
/// other operation forwards without locking. Notices arrive under the shared
/// stream's observer lock and are passed on under the wrapper's own.
class NetStreamInShared final : public NetStreamObject, private IStreamData {
public:
    /// Observes the holder's stream; the creator owns the one reference.
    explicit NetStreamInShared(std::shared_ptr<RefForShared> holder);

    std::int32_t GetState() override { return stream_->GetState(); }
    std::int64_t GetAvailable(std::int64_t offset) override { return stream_->GetAvailable(offset); }
    std::int32_t Read(void* buffer, std::int32_t length, std::int64_t offset) override {
        return stream_->Read(buffer, length, offset);
    }
    plat::FileSpan ShareSpan(std::int64_t offset, std::int32_t length) override {
        return stream_->ShareSpan(offset, length);
    }
    std::int64_t GetFileSize() override { return stream_->GetFileSize(); }
    void SetReaderPosition(std::int64_t offset, std::int32_t length) override {
        stream_->SetReaderPosition(offset, length);
    }
    void AddObserver(IStreamData* observer) override { observers_.Add(observer); }
    void RemoveObserver(IStreamData* observer) override { observers_.Remove(observer); }
    bool IsWritable() override { return stream_->IsWritable(); }
    std::int32_t GetCloseReason() override { return stream_->GetCloseReason(); }
    std::string GetTypeName() override { return "NetStreamInShared"; }
    NetStreamBase* GetSelf() override { return this; }
    void AddReadRange(std::int64_t offset, std::int64_t length) override { stream_->AddReadRange(offset, length); }
    void RemoveReadRange(std::int64_t offset, std::int64_t length) override {
        stream_->RemoveReadRange(offset, length);
    }
    void SetFileSize(std::int64_t size) override { stream_->SetFileSize(size); }
    void Reopen() override { stream_->Reopen(); }
    bool IsClosed() override { return stream_->IsClosed(); }
    void Close(std::int32_t reason) override { stream_->Close(reason); }
    std::int32_t Write(std::int32_t& error, std::int64_t offset, const void* data, std::int32_t length) override {
        return stream_->Write(error, offset, data, length);
    }
    void Flush(std::int32_t& error) override { stream_->Flush(error); }
    std::int64_t GetDownloadedBytes() override { return stream_->GetDownloadedBytes(); }
    void GetRanges(std::vector<ByteRange>& ranges) override { stream_->GetRanges(ranges); }
    std::int32_t GetLastError() override { return stream_->GetLastError(); }

private:
    ~NetStreamInShared() override;

    void OnDataValid(NetStreamBase* stream, std::int64_t offset, std::int64_t size) override;

    const std::shared_ptr<RefForShared> holder_;
    NetStreamObject* const stream_;  // kept alive by the holder
    StreamObserverList observers_;
};

}  // namespace engine::stream_helper
