#pragma once

#include "engine/download/SliceInfo.h"
#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/download/stream/StreamCloseState.h"
#include "engine/download/stream/StreamObserverList.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace engine::stream_helper {

class HugeObserver;

/// A file stored as a sequence of slices, read as one stream. Each slice is a
/// part with its own stream (a slice's file stream that fills while the slice
/// downloads); an offset maps to its part, available bytes run on across
/// parts that hold their whole range, and a read stops at the end of its
/// part. The owner's observer hears which parts readers need, throttled:
/// part-stream requests to one per 100 ms per part, seeks to backward jumps
/// and jumps of more than 1 MiB forward, reads of a part with a stream to
/// the near-end moment and one per 2 s (11 s once the part is complete or
/// failed). Once the finished file has been copied to its place the owner
/// may switch the stream to an override over that file; the parts are then
/// let go.
///
/// The huge stream observes every part stream it holds and stops observing
/// each one it lets go, so a part stream that outlives it never calls it.
///
/// Thread contract: readers call from their own threads, the owner under the
/// engine lock. The part lock guards parts, the current part, the override
/// and the close state; part streams and the observer are called with it
/// held (lock order: part lock, then a part stream's locks). Readers'
/// observers are under their own lock, taken without the part lock, so a
/// data notice from a part stream never waits for a read.
class HugeStream final : public NetStreamObject, private IStreamData {
public:
    /// The owner's way: one part per slice; the observer may be null.
    HugeStream(std::int64_t totalSize, const std::vector<SliceInfo>& slices, std::shared_ptr<HugeObserver> observer);
    /// The engine's way: one part per stream in list order at the summed
    /// offsets, each as long as its stream's file size; no observer.
    HugeStream(std::int64_t totalSize, std::vector<StreamAutoPtr<NetStreamObject>> streams);

    std::int32_t GetState() override;
    std::int64_t GetAvailable(std::int64_t offset) override;
    std::int32_t Read(void* buffer, std::int32_t length, std::int64_t offset) override;
    std::int64_t GetFileSize() override;
    void SetReaderPosition(std::int64_t offset, std::int32_t length) override;
    void AddObserver(IStreamData* observer) override { readers_.Add(observer); }
    void RemoveObserver(IStreamData* observer) override { readers_.Remove(observer); }
    bool IsWritable() override { return true; }
    std::int32_t GetCloseReason() override;
    std::string GetTypeName() override { return "HugeStream"; }
    NetStreamBase* GetSelf() override { return this; }
    void AddReadRange(std::int64_t offset, std::int64_t length) override;
    void RemoveReadRange(std::int64_t offset, std::int64_t length) override;
    void SetFileSize(std::int64_t) override {}
    /// Reopens every part stream as well.
    void Reopen() override;
    bool IsClosed() override;
    void Close(std::int32_t reason) override;
    /// Parts are written through their own streams: writes nothing, 0.
    std::int32_t Write(std::int32_t& error, std::int64_t offset, const void* data, std::int32_t length) override;
    /// Flushes every part stream; error out: the last non-zero error of a part.
    void Flush(std::int32_t& error) override;
    std::int64_t GetDownloadedBytes() override;
    /// Every part's ranges, shifted to the whole file, in part order.
    void GetRanges(std::vector<ByteRange>& ranges) override;
    std::int32_t GetLastError() override;

    /// Takes a new slice list: one part per slice; surplus parts go with their
    /// streams, existing parts keep their streams and times.
    void SetSlices(std::int64_t totalSize, const std::vector<SliceInfo>& slices);
    /// Observes and holds `stream` (null: none) as the part's stream; an index
    /// beyond the parts is ignored.
    void SetPartStream(std::int32_t partIndex, NetStreamObject* stream);
    void ClearNearEnd(std::int32_t partIndex);
    /// Reads go to `stream` from now on and every part stream is let go
    /// (unless `stream` is null). True when a stream was set.
    bool SetOverride(NetStreamObject* stream);

private:
    struct Part {
        SliceInfo slice;
        StreamAutoPtr<NetStreamObject> stream;
        bool nearEnd = false;
        std::int64_t nextCheckNs = 0;    // steady clock; 0 = never
        std::int64_t lastRequestNs = 0;  // steady clock; 0 = never
        std::int64_t lastNotified = -1;  // position within the part; -1 = none

        bool Contains(std::int64_t offset) const {
            return offset >= slice.offset && offset < slice.offset + slice.length;
        }
    };

    ~HugeStream() override;

    void OnDataValid(NetStreamBase* stream, std::int64_t offset, std::int64_t size) override;

    // Everything below is called with the part lock held.
    std::optional<std::size_t> FindPart(std::int64_t offset) const;
    void SelectPart(std::int64_t offset);
    void RequestPartStream(std::size_t index);
    bool StaleCheck(Part& part);
    bool NearEnd(Part& part, std::int64_t offset);
    bool EndsAtTotal(const Part& part) const { return part.slice.offset + part.slice.length >= totalSize_; }
    void LetGo(Part& part);
    /// The override, when one is set, to call outside the part lock.
    StreamAutoPtr<NetStreamObject> Override();

    const std::shared_ptr<HugeObserver> observer_;

    std::mutex partMutex_;
    std::int64_t totalSize_;
    std::vector<Part> parts_;
    std::optional<std::size_t> current_;
    StreamCloseState close_;
    StreamAutoPtr<NetStreamObject> override_;

    StreamObserverList readers_;
};

}  // namespace engine::stream_helper
