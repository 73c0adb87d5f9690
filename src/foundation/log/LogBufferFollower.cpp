/*
 * Turns successive buffer snapshots into the text not given before, by keeping the end of the last
 * given entry as a position in the written-out count.
 */
#include "foundation/log/LogBufferFollower.h"

namespace applog {

LogBufferFollower::Step LogBufferFollower::next(const LogBuffer::Snapshot& snapshot) {
    Step step;
    std::size_t alreadyGiven = 0;
    if (givenUpTo_) {
        // Given up to 300 with 200 written out, the first 100 bytes are old. With 350 written out
        // the difference wraps to a huge number, which exceeds the snapshot's size and reveals the
        // gap.
        const std::uint32_t ahead = (*givenUpTo_ - snapshot.writtenOut) % LogBuffer::kWrittenOutModulo;
        if (ahead <= snapshot.entries.size()) {
            alreadyGiven = ahead;
        } else {
            step.missedLines = true;
        }
    }
    std::size_t end = alreadyGiven;
    for (const auto& entry : LogBuffer::parse(snapshot.entries)) {
        const auto entryEnd = static_cast<std::size_t>(entry.text.data() + entry.text.size() - snapshot.entries.data());
        if (entryEnd <= alreadyGiven) continue;
        step.text += entry.text;
        end = entryEnd;
    }
    givenUpTo_ = static_cast<std::uint32_t>((snapshot.writtenOut + end) % LogBuffer::kWrittenOutModulo);
    return step;
}

}  // namespace applog
