/*
 * Joins adjoining blocks into up to four open runs and passes each run to its callback in one
 * call. A set callback marks a run as open; writing takes it away, which frees the slot for
 * another stretch.
 */
#include "engine/p2p/file/BlockWriteRun.h"

#include <algorithm>
#include <utility>

namespace plimo_p2p::detail {

void BlockWriteRun::Add(const std::shared_ptr<IDownloadFileCallback>& callback, const std::uint8_t* data,
                        std::int32_t length, std::int64_t offset) {
    Run& run = RunFor(callback, length, offset);
    if (!run.callback) {
        run.callback = callback;
        run.offset = offset;
    }
    run.lastUse = ++uses_;
    run.bytes.insert(run.bytes.end(), data, data + length);
}

void BlockWriteRun::Flush() {
    for (Run& run : runs_) run.Write();
}

BlockWriteRun::Run& BlockWriteRun::RunFor(const std::shared_ptr<IDownloadFileCallback>& callback, std::int32_t length,
                                          std::int64_t offset) {
    for (Run& run : runs_) {
        if (!run.callback || run.callback != callback || run.End() != offset) continue;
        // The 256 KiB limit holds 256 blocks of 1024 bytes; the 257th writes the run, which closes
        // it, and then starts a new run in the same slot.
        if (run.bytes.size() + static_cast<std::size_t>(length) > kCapacity) run.Write();
        return run;
    }
    const auto closed = std::find_if(runs_.begin(), runs_.end(), [](const Run& run) { return !run.callback; });
    if (closed != runs_.end()) return *closed;
    Run& oldest =
        *std::min_element(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.lastUse < b.lastUse; });
    oldest.Write();
    return oldest;
}

void BlockWriteRun::Run::Write() {
    if (!callback) return;
    // Closes the run before the call, while `target` keeps the receiver alive until it returns.
    const auto target = std::exchange(callback, nullptr);
    target->OnData(bytes.data(), static_cast<std::int32_t>(bytes.size()), offset);
    bytes.clear();
}

}  // namespace plimo_p2p::detail
