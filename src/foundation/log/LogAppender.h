#pragma once

#include "foundation/log/LogBuffer.h"
#include "foundation/log/LogLevel.h"
#include "foundation/log/LogRecord.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace applog {

/// Writes log records into one compressed file a day, "<prefix>_<yyyymmdd>.xlog"
/// in the log folder (read them with plimo-logcat).
///
/// Callers format their line and copy it into the memory-mapped buffer file
/// "<folder>/<prefix>.mmap2"; a writer thread compresses what has gathered
/// into blocks of the day's file once the buffer is a third full, every few
/// minutes, and at `close`. A block holds whole lines, at most
/// `kMaxBlockText` bytes of them (a longer line stands alone), so that damage
/// to a day file costs the lines of the blocks it hits and no others. A
/// caller never waits for the disk: when the writer falls so far behind that
/// the buffer is full, new records are dropped, and one record says how many
/// once there is room again. Lines whose block cannot be written (a full
/// disk, an unwritable file) stay in the buffer and are tried again ten
/// seconds later, at `close`, or at the next `open`. What the buffer holds when the process dies is written out by
/// the next `open` on the folder. `open` also removes day files more than ten days
/// old.
///
/// Threads: `write`, `level`, `setLevel` and `setConsoleLogOpen` from any
/// thread; `writeFromSignalHandler` from a signal handler. `open` and `close`
/// are called by one owner, not concurrently with each other. Records written
/// while the appender is closed are dropped. One writer thread while open,
/// stopped and joined by `close` and the destructor.
class LogAppender {
public:
    static constexpr auto kMaxFileAge = std::chrono::hours(24 * 10);
    /// Small enough that a short run spreads over several blocks, large
    /// enough that compression still pays.
    static constexpr std::size_t kMaxBlockText = 8 * 1024;

    /// The process's appender, which the logging facade writes to.
    static LogAppender& shared();

    LogAppender() = default;
    ~LogAppender();
    LogAppender(const LogAppender&) = delete;
    LogAppender& operator=(const LogAppender&) = delete;

    /// Opens in asynchronous mode: creates the folder, removes expired day
    /// files, maps the buffer file and writes out what a previous run left
    /// there. False when the folder or the buffer file cannot be made, or
    /// the disk has no room for the buffer; the appender then stays closed.
    bool open(const std::filesystem::path& folder, std::string_view prefix);
    /// Writes out everything buffered and stops the writer.
    void close();

    void write(const LogRecord& record);
    /// Async-signal-safe: the line is formatted without allocation, with the
    /// time zone offset taken at `open`, and copied into the mapped buffer;
    /// the next `open` writes it out if this run does not.
    void writeFromSignalHandler(const LogRecord& record) noexcept;

    LogLevel level() const { return level_.load(std::memory_order_relaxed); }
    void setLevel(LogLevel level) { level_.store(level, std::memory_order_relaxed); }
    /// Also copies each line to standard error.
    void setConsoleLogOpen(bool open) { console_.store(open, std::memory_order_relaxed); }

private:
    void appendLine(const LogRecord& record);
    void runWriter();
    /// False when a block could not be written; its lines and those after it stay buffered.
    bool writePending();
    void noteDroppedRecords();

    std::atomic<LogLevel> level_{LogLevel::Info};
    std::atomic<bool> console_{false};
    std::atomic<bool> open_{false};
    std::atomic<long> utcOffsetSeconds_{0};
    std::atomic<std::size_t> dropped_{0};
    LogBuffer buffer_;
    // Set by `open` before the writer starts, read by the writer.
    std::filesystem::path folder_;
    std::string prefix_;

    std::mutex writerMutex_;
    std::condition_variable writerWake_;
    bool flushWanted_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace applog
