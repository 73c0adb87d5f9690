#include "foundation/log/LogAppender.h"

#include "foundation/log/FixedText.h"
#include "foundation/log/LogBlock.h"
#include "foundation/log/LogFiles.h"
#include "foundation/log/LogLineFormatter.h"
#include "foundation/log/LogTime.h"
#include "platform/files/FileDescriptor.h"
#include "platform/runloop/Clock.h"

#include <pthread.h>
#include <unistd.h>

#include <iterator>

namespace applog {
namespace {

constexpr auto kWriterPeriod = std::chrono::minutes(5);
constexpr auto kRetryDelay = std::chrono::seconds(10);
constexpr std::size_t kFlushThreshold = LogBuffer::kFileSize / 3;

}  // namespace

LogAppender& LogAppender::shared() {
    static LogAppender appender;
    return appender;
}

LogAppender::~LogAppender() { close(); }

bool LogAppender::open(const std::filesystem::path& folder, std::string_view prefix) {
    close();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return false;
    removeExpiredLogFiles(folder, prefix, plat::wallClockNow(), kMaxFileAge);
    if (!buffer_.open(folder / (std::string(prefix) + ".mmap2"))) return false;
    folder_ = folder;
    prefix_ = prefix;
    utcOffsetSeconds_ = LogTime::localUtcOffset(std::chrono::system_clock::now());
    writePending();
    {
        std::lock_guard lock(writerMutex_);
        stopping_ = false;
        flushWanted_ = false;
    }
    writer_ = std::thread([this] { runWriter(); });
    open_ = true;
    return true;
}

void LogAppender::close() {
    if (!writer_.joinable()) return;
    open_ = false;
    {
        std::lock_guard lock(writerMutex_);
        stopping_ = true;
    }
    writerWake_.notify_one();
    writer_.join();
    buffer_.close();
}

void LogAppender::write(const LogRecord& record) {
    if (!open_.load(std::memory_order_acquire)) return;
    appendLine(record);
}

void LogAppender::appendLine(const LogRecord& record) {
    const LogTime time = LogTime::local(record.time);
    std::string line;
    line.reserve(160 + record.message.size());
    formatLogLine(line, record, time);
    if (console_.load(std::memory_order_relaxed)) plat::writeAll(STDERR_FILENO, line);
    if (!buffer_.append(time.dayNumber(), line)) dropped_.fetch_add(1, std::memory_order_relaxed);
    if (buffer_.used() >= kFlushThreshold) {
        {
            std::lock_guard lock(writerMutex_);
            flushWanted_ = true;
        }
        writerWake_.notify_one();
    }
}

void LogAppender::writeFromSignalHandler(const LogRecord& record) noexcept {
    const LogTime time = LogTime::withOffset(record.time, utcOffsetSeconds_.load(std::memory_order_relaxed));
    FixedText<4096> line;
    formatLogLine(line, record, time);
    buffer_.appendFromSignalHandler(time.dayNumber(), line.view());
}

void LogAppender::runWriter() {
    pthread_setname_np(pthread_self(), "log.writer");
    std::unique_lock lock(writerMutex_);
    bool failed = false;
    for (;;) {
        // After a failed write, a full buffer asks again with every record;
        // the next try waits its turn instead.
        if (failed) {
            writerWake_.wait_for(lock, kRetryDelay, [this] { return stopping_; });
        } else {
            writerWake_.wait_for(lock, kWriterPeriod, [this] { return stopping_ || flushWanted_; });
        }
        const bool stopping = stopping_;
        flushWanted_ = false;
        lock.unlock();
        failed = !writePending();
        if (stopping) return;
        lock.lock();
    }
}

bool LogAppender::writePending() {
    const std::string pending = buffer_.pending();
    // Lines stay in the buffer until their block is on disk: a failed write
    // or a crash in between writes them again later rather than losing them.
    // Each run of lines of one day goes to that day's file, in order, in
    // blocks of whole lines; the first block that fails stops the pass, so
    // what stays is written in order.
    std::size_t written = 0;
    bool complete = true;
    const auto entries = LogBuffer::parse(pending);
    for (auto first = entries.begin(); first != entries.end();) {
        std::string text(first->text);
        auto end = std::next(first);
        while (end != entries.end() && end->day == first->day && text.size() + end->text.size() <= kMaxBlockText) {
            text += end->text;
            ++end;
        }
        const auto block = encodeLogBlock(text);
        if (!block || !appendToFile(folder_ / logFileName(prefix_, first->day), *block)) {
            complete = false;
            break;
        }
        const auto& last = *std::prev(end);
        written = static_cast<std::size_t>(last.text.data() + last.text.size() - pending.data());
        first = end;
    }
    if (written > 0) buffer_.discard(written);
    if (complete) noteDroppedRecords();
    return complete;
}

// Once there is room again, one line says how many records a full buffer
// turned away.
void LogAppender::noteDroppedRecords() {
    const std::size_t dropped = dropped_.exchange(0, std::memory_order_relaxed);
    if (dropped == 0) return;
    const std::string message = "Error:" + std::to_string(dropped) + " log records dropped: the buffer was full";
    LogRecord record;
    record.level = LogLevel::Error;
    record.tag = "LogAppender";
    record.file = __FILE__;
    record.function = __func__;
    record.line = __LINE__;
    record.time = plat::wallClockNow();
    record.threadId = ::gettid();
    record.mainThreadId = ::getpid();
    record.message = message;
    appendLine(record);
}

}  // namespace applog
