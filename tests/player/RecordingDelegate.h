#pragma once

#include "engine/record/Report.h"
#include "player/core/ZQCorePlayerListenerProtocol.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace test {

/// A report as the receiver hears it, with its message number widened.
struct PlayerReport {
    PlayerReport(std::uint64_t msg, std::int32_t ext1, std::int32_t ext2) : msg(msg), ext1(ext1), ext2(ext2) {}
    /// An engine report as the controller's listener hands it on.
    PlayerReport(const PlimoPlayer::Report& report)
        : PlayerReport(static_cast<std::uint64_t>(report.msg), report.ext1, report.ext2) {}

    friend bool operator==(const PlayerReport&, const PlayerReport&) = default;
    friend void PrintTo(const PlayerReport& report, std::ostream* out) {
        *out << "{" << report.msg << ", " << report.ext1 << ", " << report.ext2 << "}";
    }

    std::uint64_t msg;
    std::int32_t ext1;
    std::int32_t ext2;
};

/// A receiver of controller reports that implements only the required
/// method: it keeps every message and its id (null kept apart from ""),
/// and can hold the reporting thread inside one report until the test lets
/// it go, so that commands queue up behind it. Waits are bounded.
class MessageRecorder : public ZQCorePlayerListenerProtocol {
public:
    explicit MessageRecorder(std::optional<PlayerReport> holdAt = std::nullopt) : holdAt_(holdAt) {}

    void playerMessageChange(std::uint64_t msg, std::int32_t extOne, std::int32_t extTwo, const char* id) override {
        const PlayerReport report{msg, extOne, extTwo};
        // Copied after a hold, so that a text that went meanwhile would show.
        if (holdAt_ == report && !held_.exchange(true)) {
            entered_.set_value();
            release_.get_future().wait_for(std::chrono::seconds(10));
        }
        std::lock_guard lock(mutex_);
        messages_.push_back(report);
        ids_.push_back(id != nullptr ? std::optional<std::string>(id) : std::nullopt);
        changed_.notify_all();
    }

    /// Whether the reporting thread is held now (bounded wait).
    bool waitUntilHeld() {
        return entered_.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    void release() { release_.set_value(); }

    std::vector<PlayerReport> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::optional<std::string>> ids() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }
    std::vector<PlayerReport> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    /// Until `report` has come `times` times as a message.
    bool waitFor(const PlayerReport& report, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                 std::size_t times = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return static_cast<std::size_t>(std::count(messages_.begin(), messages_.end(), report)) >= times;
        });
    }

protected:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PlayerReport> statuses_;

private:
    const std::optional<PlayerReport> holdAt_;
    std::atomic<bool> held_{false};
    std::promise<void> entered_;
    std::promise<void> release_;
    std::vector<PlayerReport> messages_;
    std::vector<std::optional<std::string>> ids_;
};

/// The same receiver, also implementing the optional status method.
class StatusRecorder final : public MessageRecorder {
public:
    using MessageRecorder::MessageRecorder;

    void playerStatusChanged(std::int32_t msg, std::int32_t extOne, std::int32_t extTwo) override {
        std::lock_guard lock(mutex_);
        statuses_.emplace_back(static_cast<std::uint64_t>(msg), extOne, extTwo);
        changed_.notify_all();
    }
};

}  // namespace test
