#pragma once

#include "engine/download/stream/BackgroundSync.h"
#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/RangeSet.h"
#include "engine/download/stream/StreamCloseState.h"
#include "engine/download/stream/StreamObserverList.h"
#include "platform/files/FileSpan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

/// The cache stream of one file on disk. A download writes the ranges it
/// receives while readers read what is present; the side file beside the data
/// file ("info_<name>.info") records the present ranges so that an
/// interrupted download resumes from them.
///
/// Durability: `Flush` syncs the data file first and only then replaces the
/// side file atomically, so a crash at any moment leaves a side file that
/// claims no byte the data file lacks. On opening, a side file that does not
/// fit the data file (damaged, another size, a data file too short or too
/// long) restarts the download with an empty file; only its first range is
/// taken over, the rest is fetched again.
///
/// Thread contract: every operation may be called from any thread. The data
/// lock guards the file, the present ranges and the close state; the observer
/// lock guards the observers and is held while they are called. The two are
/// never held together, and no callback runs under either: the reader-position
/// and read-range callbacks run on the caller's thread without a stream lock,
/// so they may take the engine lock. Observers must not add or remove
/// observers of this stream from their notice.
class NetFileStream final : public NetStreamObject {
public:
    using ReaderPositionCallback = std::function<void(std::int64_t offset, std::int32_t length)>;
    /// `add` is 1 when the range becomes wanted, 0 when it no longer is.
    using ReadRangeCallback = std::function<void(std::int32_t add, std::int64_t offset, std::int64_t length)>;

    /// Where the bytes of a stream live that shares its data file with
    /// others: that file, and the stream's first byte in it.
    struct SharedPlace {
        std::string file;
        std::int64_t offset = 0;
    };

    /// Opens at once (see `Open`); the creator owns the one reference.
    /// A `fileSize` of 0 means unknown.
    NetFileStream(std::string path, std::int64_t fileSize, bool readOnly);
    /// A writable stream of `fileSize` bytes kept at `place` in a file that
    /// other streams share; `path` names its side file only. The shared file
    /// is never truncated: a side file that does not fit it is dropped, and
    /// a shared file that had to be created makes every record void.
    NetFileStream(std::string path, std::int64_t fileSize, SharedPlace place);

    std::int32_t GetState() override;
    std::int64_t GetAvailable(std::int64_t offset) override;
    std::int32_t Read(void* buffer, std::int32_t length, std::int64_t offset) override;
    plat::FileSpan ShareSpan(std::int64_t offset, std::int32_t length) override;
    std::int64_t GetFileSize() override { return fileSize_.load(); }
    void SetReaderPosition(std::int64_t offset, std::int32_t length) override;
    void AddObserver(IStreamData* observer) override { observers_.Add(observer); }
    void RemoveObserver(IStreamData* observer) override { observers_.Remove(observer); }
    bool IsWritable() override { return !readOnly_; }
    std::int32_t GetCloseReason() override;
    std::string GetTypeName() override { return "NetFileStream"; }
    NetStreamBase* GetSelf() override { return this; }
    void AddReadRange(std::int64_t offset, std::int64_t length) override;
    void RemoveReadRange(std::int64_t offset, std::int64_t length) override;
    void SetFileSize(std::int64_t size) override { fileSize_.store(size); }
    void Reopen() override;
    bool IsClosed() override;
    void Close(std::int32_t reason) override;
    /// Error out: 0; 4 without a file; 15 for a short write on a full disk,
    /// 5 for any other short write (the stream is then closed with 105).
    std::int32_t Write(std::int32_t& error, std::int64_t offset, const void* data, std::int32_t length) override;
    /// Syncs the data file, then replaces the side file with the bytes that
    /// were present when the sync began. Reads and writes go on during the
    /// sync. Error out: 0, or 15 (full disk) or 5 when the sync fails, in
    /// which case the side file is left as it was. Without an open file
    /// nothing happens.
    void Flush(std::int32_t& error) override;
    std::int64_t GetDownloadedBytes() override;
    void GetRanges(std::vector<ByteRange>& ranges) override;
    std::int32_t GetLastError() override;

    void SetReaderPositionCallback(ReaderPositionCallback callback);
    void SetReadRangeCallback(ReadRangeCallback callback);
    /// The body of the job posted after each successful write: tells every
    /// observer (this, 0, 0), then releases the reference the job held.
    void NotifyDataChanged();
    /// Continues on the file at `path` (a finished download moved to its
    /// target), read-only, with all of it present. False when it cannot be
    /// opened or its length differs from a known file size.
    bool ReopenForRead(const std::string& path);
    bool IsFileOpen();
    /// Forgets every present byte: the data file is cut to nothing (a shared
    /// file keeps its length) and the side file goes, so that the next
    /// download fetches the whole file again. Readers then find nothing.
    void DropRanges();

private:
    ~NetFileStream() override = default;

    /// Opens the data file and takes over the side file's first range; false
    /// (closed with 119 read-only, 104 writable) when no file can be opened.
    /// Called with the data lock held.
    bool Open();

    /// Counts a write into the batch whose write-back is not started yet,
    /// and starts it once the batch is large; asks the background sync for
    /// every few batches. Called with the data lock held.
    void StartWriteBack(std::int64_t offset, std::int64_t length);

    /// The file's length when it does not fit `recorded`: the record goes.
    bool RecordFits(std::int64_t length, std::int64_t recordedSize, const ByteRange& first) const;

    const std::string path_;
    const std::string filePath_;   // the data file: `path_`, or the shared file
    const std::int64_t base_ = 0;  // of the stream's first byte in the data file
    const bool shared_ = false;
    const bool readOnly_;
    std::atomic<std::int64_t> fileSize_;

    /// Taken before `dataMutex_`, never after; held across a whole flush.
    std::mutex flushMutex_;
    std::mutex dataMutex_;
    plat::SharedFileDescriptor file_;  // null until opened
    bool fileWritable_ = false;        // the open file may be written and has a side file
    RangeSet present_;
    StreamCloseState close_;
    /// Written bytes whose write-back has not been started, and the span of
    /// the data file they lie in.
    struct Unsynced {
        std::int64_t from = std::numeric_limits<std::int64_t>::max();
        std::int64_t to = 0;
        std::int64_t bytes = 0;
    };
    static constexpr std::int64_t kWriteBackBytes = 4 << 20;
    Unsynced unsynced_;
    /// Bytes written since the last sync was asked for; past this many the
    /// background sync makes them durable.
    static constexpr std::int64_t kBackgroundSyncBytes = 8 << 20;
    std::int64_t writtenSinceSync_ = 0;

    StreamObserverList observers_;

    std::mutex callbackMutex_;
    ReaderPositionCallback readerPositionCallback_;
    ReadRangeCallback readRangeCallback_;

    BackgroundSync backgroundSync_;
};

}  // namespace engine
