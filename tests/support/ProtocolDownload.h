#pragma once

#include "engine/download/protocol/HttpStatistics.h"
#include "engine/download/protocol/IDownProtocol.h"

#include "support/ManualClockScope.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <thread>
#include <vector>

namespace test {

/// An event as the download task sees it: type, first value and the code of
/// its HTTP statistics (-1 without).
struct SeenProtocolEvent {
    std::int32_t type = 0;
    std::int64_t value = 0;
    std::int32_t code = -1;
    bool operator==(const SeenProtocolEvent&) const = default;
};

inline void PrintTo(const SeenProtocolEvent& event, std::ostream* out) {
    *out << "{type " << event.type << ", value " << event.value << ", code " << event.code << "}";
}

/// Stands in for the download task of one protocol: on each data-ready event
/// it takes the blocks and writes them into a file at their offsets, answers
/// wake events with `OnWake`, and keeps every other event. Its tick calls
/// `OnWake` once a second as the engine's tick does; under a manual clock it
/// moves the clock a quarter of a second every 20 ms instead of waiting, so
/// back-off windows and idle time-outs pass quickly. Every protocol call
/// holds one lock, as the engine lock serialises them.
class ProtocolDownload : public engine::DownProtocolCallback {
public:
    /// `clock` may be null: then the tick waits a real second.
    ProtocolDownload(const std::filesystem::path& file, ManualClockScope* clock) : clock_(clock) {
        std::ofstream{file, std::ios::binary | std::ios::trunc};
        file_.open(file, std::ios::binary | std::ios::in | std::ios::out);
    }
    ~ProtocolDownload() override { StopTicks(); }

    void Attach(std::shared_ptr<engine::IDownProtocol> protocol) {
        const std::lock_guard lock(engineLock_);
        protocol_ = std::move(protocol);
    }

    /// Runs `call` on the protocol under the engine lock.
    template <class Call>
    auto With(Call call) {
        const std::lock_guard lock(engineLock_);
        return call(*protocol_);
    }

    void StartTicks() {
        ticks_ = std::jthread([this](const std::stop_token& stop) {
            for (int tick = 1; !stop.stop_requested(); ++tick) {
                std::unique_lock lock(tickMutex_);
                tickWake_.wait_for(lock, clock_ ? std::chrono::milliseconds(20) : std::chrono::seconds(1),
                                   [&] { return stop.stop_requested(); });
                lock.unlock();
                if (clock_) clock_->advance(0.25);
                if (clock_ && tick % 4 != 0) continue;
                const std::lock_guard engine(engineLock_);
                if (protocol_) protocol_->OnWake();
            }
        });
    }
    void StopTicks() {
        if (!ticks_.joinable()) return;
        {
            const std::lock_guard lock(tickMutex_);
            ticks_.request_stop();
        }
        tickWake_.notify_all();
        ticks_.join();
    }

    void OnEvent(const engine::DownProtocolEventInfo& event) override {
        const std::lock_guard lock(engineLock_);
        if (!protocol_) return;
        if (event.type == engine::DownProtocolEventInfo::kWake) {
            protocol_->OnWake();
            return;
        }
        if (event.type == engine::DownProtocolEventInfo::kDataReady) {
            WriteReadyBlocks();
            return;
        }
        // The pool may run the finish before the last data-ready event: what
        // the protocol still holds belongs to the file before it counts as
        // finished.
        if (event.type == engine::DownProtocolEventInfo::kFinished) WriteReadyBlocks();
        SeenProtocolEvent seen{event.type, event.value, -1};
        if (event.statData && event.statName == engine::kHttpStatisticsName)
            seen.code = std::static_pointer_cast<engine::HttpStatistics>(event.statData)->code;
        const std::lock_guard eventsLock(eventsMutex_);
        events_.push_back(seen);
    }
    void AddBytes(std::int64_t) override {}
    bool OpenStream(int*) override { return true; }

    std::vector<SeenProtocolEvent> Events() const {
        const std::lock_guard lock(eventsMutex_);
        return events_;
    }
    /// The first event that ends a download (failure, finish, no request).
    std::optional<SeenProtocolEvent> End() const {
        const std::lock_guard lock(eventsMutex_);
        for (const SeenProtocolEvent& event : events_) {
            if (event.type != engine::DownProtocolEventInfo::kFileSize) return event;
        }
        return std::nullopt;
    }
    std::int64_t Written() const { return written_; }
    /// The most blocks one data-ready event took.
    std::size_t PeakBlocks() const { return peakBlocks_; }
    /// The most bytes one data-ready event took: what the protocol held.
    std::int64_t PeakTakenBytes() const { return peakTakenBytes_; }
    /// Makes every write take this long per MiB, as a slow disk does.
    void SetWriteDelayPerMiB(std::chrono::microseconds delay) { writeDelayPerMiB_ = delay; }

private:
    /// Takes the protocol's blocks and writes them at their offsets; called
    /// under the engine lock.
    void WriteReadyBlocks() {
        engine::DataBufferList blocks;
        const std::int64_t taken = protocol_->TakeData(blocks);
        peakBlocks_ = std::max(peakBlocks_.load(), blocks.size());
        peakTakenBytes_ = std::max(peakTakenBytes_.load(), taken);
        const std::chrono::microseconds delay = writeDelayPerMiB_.load();
        if (delay.count() > 0) std::this_thread::sleep_for(delay * taken / (1024 * 1024));
        for (const auto& block : blocks) {
            file_.seekp(block->offset);
            file_.write(reinterpret_cast<const char*>(block->data), block->length);
            written_ += block->length;
        }
        file_.flush();
    }

    ManualClockScope* clock_;
    std::mutex engineLock_;
    std::shared_ptr<engine::IDownProtocol> protocol_;
    std::fstream file_;
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::size_t> peakBlocks_{0};
    std::atomic<std::int64_t> peakTakenBytes_{0};
    std::atomic<std::chrono::microseconds> writeDelayPerMiB_{std::chrono::microseconds::zero()};
    mutable std::mutex eventsMutex_;
    std::vector<SeenProtocolEvent> events_;
    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    std::jthread ticks_;
};

}  // namespace test
