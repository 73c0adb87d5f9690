#pragma once

#include <cstdint>

namespace engine {

/// The state a closed stream reports for its close reason: 107 → 2 (stopped),
/// 109 → 3 (no network), 116 → 4 (Wi-Fi only), 118 → 5 (traffic protection),
/// 120..123 → -2 (paid or forbidden), 124 → -3 (no such format), any other
/// → -1.
std::int32_t StateForCloseReason(std::int32_t reason);

/// The closed flag, close reason and last system error that every cache
/// stream keeps. Thread contract: not locked; the stream's data lock guards it.
class StreamCloseState {
public:
    /// A reason already set survives a later 110 (the task was destroyed).
    void Close(std::int32_t reason);
    void Reopen();
    bool IsClosed() const { return closed_; }
    std::int32_t GetCloseReason() const { return reason_; }
    void SetLastError(std::int32_t error) { lastError_ = error; }
    std::int32_t GetLastError() const { return lastError_; }
    /// The stream's state: by close reason when closed, else 1 when complete
    /// and 0 otherwise.
    std::int32_t State(bool complete) const;

private:
    bool closed_ = false;
    std::int32_t reason_ = 0;
    std::int32_t lastError_ = 0;
};

}  // namespace engine
