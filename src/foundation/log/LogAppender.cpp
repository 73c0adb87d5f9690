#include "foundation/log/LogAppender.h"

#include "foundation/log/FixedText.h"
#include "foundation/log/LogBlock.h"
#include "foundation/log/LogFiles.h"
#include "foundation/log/LogLineFormatter.h"
#include "foundation/log/LogTime.h"
#include "platform/Clock.h"
#include "platform/FileDescriptor.h"

#include <unistd.h>

#include <map>

namespace applog {
namespace {

constexpr auto kWriterPeriod = std::chrono::minutes(5);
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
    const LogTime time = LogTime::local(record.time);
    std::string line;
    line.reserve(160 + record.message.size());
    formatLogLine(line, record, time);
    if (console_.load(std::memory_order_relaxed)) plat::writeAll(STDERR_FILENO, line);
    buffer_.append(time.dayNumber(), line);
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
    std::unique_lock lock(writerMutex_);
    for (;;) {
        writerWake_.wait_for(lock, kWriterPeriod, [this] { return stopping_ || flushWanted_; });
        const bool stopping = stopping_;
        flushWanted_ = false;
        lock.unlock();
        writePending();
        if (stopping) return;
        lock.lock();
    }
}

void LogAppender::writePending() {
    const std::string pending = buffer_.pending();
    if (pending.empty()) return;
    // Lines stay in the buffer until their block is on disk; a crash in
    // between writes them again at the next open rather than losing them.
    std::map<std::uint32_t, std::string> byDay;
    for (const auto& entry : LogBuffer::parse(pending)) byDay[entry.day] += entry.text;
    for (const auto& [day, text] : byDay) {
        if (const auto block = encodeLogBlock(text)) appendToFile(folder_ / logFileName(prefix_, day), *block);
    }
    buffer_.discard(pending.size());
}

}  // namespace applog
