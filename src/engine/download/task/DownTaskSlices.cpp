// The sliced download: a parent task whose huge stream presents the slices
// as one file, and one child task per slice that fetches it. Slices start on
// demand, in the order readers need them; the children's results become
// the parent's state.
#include "engine/download/stream/DownErrorCode.h"
#include "engine/download/stream/HugeStream.h"
#include "engine/download/task/DownTask.h"
#include "engine/download/task/FailureCode.h"
#include "engine/download/task/SliceList.h"
#include "engine/net/common/StringFormat.h"

#include <algorithm>
#include <numeric>

namespace engine {
namespace {

// Drives a sliced download from both ends. Reads of the huge stream reach OnHugeRead, which stores
// the wanted slice in currentSlice_ and calls StartSlices; that takes one child and gives its
// reader to the huge stream. A child's finish reaches OnChildState, where ScheduleSlices either
// moves on to other slices or says that all are done, and Complete takes over. currentSlice_ links
// these paths, so it has to be set before StartSlices is called. SetChildren must have linked the
// children first, since read ranges and speed limits are passed on only while the children match
// the slices.
constexpr std::int32_t kSlicedMode = 3;
// Floor, in bytes per second, for the slices beside the focus when no speed limit is set.
constexpr std::int32_t kLowestShare = 51200;
// Slices fetched at once when the whole file is wanted. Each holds at most
// its protocol's few MiB of received bytes, so this also bounds the memory
// a sliced download takes whatever the disk's speed.
constexpr std::int64_t kSlicesInFlight = 3;
// The one file every slice is written into at its offset, inside the
// slices' folder. No slice can take the name: slice names never hold "..".
constexpr char kWholeFileName[] = "whole..data";

/// Never started, stopped, or in no known state.
bool Startable(DownTaskState state) {
    return state == DownTaskState::kIdle || state == DownTaskState::kStopped || state > DownTaskState::kFinished;
}

}  // namespace

void DownTask::MarkAsChild(std::int32_t index, const std::string& parentKey) {
    isChild_ = true;
    sliceIndex_ = index;
    parentKey_ = parentKey;
    // Idle rather than the default stopped: Startable accepts both, but ScheduleSlices picks its
    // restart position from stopped children only.
    state_ = DownTaskState::kIdle;
}

std::string DownTask::WholeFilePath() const { return dataPath_ + "/" + kWholeFileName; }

void DownTask::SetChildren(std::vector<std::shared_ptr<DownTask>> children) {
    children_ = std::move(children);
    if (!ChildrenMatchSlices()) return;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        DownTask& child = *children_[i];
        child.parentSink_ = std::weak_ptr<IRecvBytes>(weak_from_this());
        // The slices together are the file: written in place, it needs no
        // copy at the end.
        child.sharedFile_ = WholeFilePath();
        child.sharedOffset_ = slices_[i].offset;
    }
    // Ranges that readers set before the children were known are replayed here, or the slices
    // would never hear of them.
    if (readLength_ != 0) SetSliceReadRange(readOffset_, readLength_);
    for (const auto& [offset, length] : readRanges_) ChangeSliceReadRange(true, offset, length);
}

std::vector<std::string> DownTask::GetChildKeys() const {
    std::vector<std::string> keys;
    for (const auto& child : children_) keys.push_back(child->key_);
    return keys;
}

// Turns a child's record into one the parent can report: the size is the whole file's, the speed
// and paths are the parent's, and the slice marks are cleared. State, error code and detail stay
// the child's, so a slice's failure is reported with its own cause.
DownStateInfo DownTask::FillFromChild(const DownStateInfo& record) const {
    DownStateInfo filled = record;
    filled.fileSize = fileSize_ != 0 ? fileSize_ : hugeSize_;
    filled.averageSpeed = averageSpeed_;
    filled.downMode = downMode_;
    filled.statName.clear();
    filled.statData.reset();
    filled.finalPath = targetPath_.empty() ? dataPath_ : targetPath_;
    filled.completeOnDisk = completeOnDisk_;
    filled.parentKey.clear();
    filled.sliceIndex = 0;
    return filled;
}

void DownTask::OnChildState(const DownTask& child, const DownStateInfo& record) {
    if (record.state == DownTaskState::kFinished) {
        std::int64_t position = -1;
        const auto current = static_cast<std::size_t>(currentSlice_);
        if (currentSlice_ >= 0 && current < children_.size() && children_[current].get() == &child) {
            position = currentSlice_;
        } else {
            // A slice that StartFollowingSlices started is not the current one, so its place is
            // searched for. A child that is no longer in the list gives -1 and is ignored.
            for (std::size_t i = 0; i < children_.size(); ++i) {
                if (children_[i].get() == &child) position = static_cast<std::int64_t>(i);
            }
        }
        if (position < 0) return;
        if (auto* const huge = dynamic_cast<stream_helper::HugeStream*>(stream_))
            huge->ClearNearEnd(static_cast<std::int32_t>(position));
        // False while slices remain. Only the finish of the last one goes on to Complete, which
        // reads the finished state copied into lastState_ here.
        if (!ScheduleSlices(position)) return;
        lastState_ = FillFromChild(record);
        Complete();
        return;
    }
    if (record.state == DownTaskState::kFailed) {
        Report(FillFromChild(record));
        return;
    }
    // Passed on only while the parent is still starting, so later slices that begin to download do
    // not announce it again.
    if (record.state == DownTaskState::kDownloading && state_ == DownTaskState::kStarting)
        Report(FillFromChild(record));
}

bool DownTask::StartSlices() {
    downMode_ = kSlicedMode;
    // A size of 0 is not known yet and passes. A known size that differs from the slices' total
    // ends the start before any child runs.
    if (fileSize_ != 0 && fileSize_ != hugeSize_) {
        ReportFailure(DOWN_SIZE_UNDECIDED,
                      common::StringFormat("fileSize=%lld;huge.fileSize=%lld", static_cast<long long>(fileSize_),
                                           static_cast<long long>(hugeSize_)));
        return false;
    }
    int errorNumber = 0;
    if (!stream_ && !OpenStream(&errorNumber)) {
        ReportFailure(DOWN_CANT_CREATE_FILE, common::StringFormat("errno=%d;path=%s", errorNumber, dataPath_.c_str()));
        return false;
    }
    const std::size_t count = children_.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Begins at the wanted slice and wraps round: with 5 slices and currentSlice_ 2 the order is
    // 2, 3, 4, 0, 1. For -1 or 0 it stays 0 to 4.
    if (currentSlice_ >= 1 && static_cast<std::size_t>(currentSlice_) < count)
        std::rotate(order.begin(), order.begin() + currentSlice_, order.end());

    for (const std::size_t i : order) {
        DownTask& child = *children_[i];
        if (child.state_ == DownTaskState::kFinished) continue;
        if (child.state_ == DownTaskState::kFailed) return false;
        // A slice already on its way is taken as it is: started twice, its
        // protocol would run twice.
        if (!IsRunning(child.state_)) {
            child.state_ = DownTaskState::kStarting;
            if (!child.StartProtocol(false)) continue;
        }
        currentSlice_ = static_cast<std::int64_t>(i);
        // The slice has to be running before its reader is handed over; from then on the huge
        // stream can serve this part from the child.
        HandPartStream(static_cast<std::int32_t>(i));
        StartStatistics();
        if (providerFlag_) StartFollowingSlices(order);
        return true;
    }
    return false;
}

void DownTask::StartFollowingSlices(const std::vector<std::size_t>& order) {
    std::int64_t running = 0;
    // Counts slices that already ran as well as the one just taken. With one running and the order
    // 2, 3, 4, 0, 1, slices 3 and 4 start if both are startable, and the loop ends at three.
    for (const auto& child : children_) running += IsRunning(child->state_) ? 1 : 0;
    for (const std::size_t i : order) {
        if (running >= kSlicesInFlight) return;
        DownTask& child = *children_[i];
        if (!Startable(child.state_)) continue;
        child.state_ = DownTaskState::kStarting;
        if (!child.StartProtocol(false)) continue;
        HandPartStream(static_cast<std::int32_t>(i));
        ++running;
    }
}

bool DownTask::ScheduleSlices(std::int64_t start) {
    const auto count = static_cast<std::int64_t>(children_.size());
    std::int64_t running = 0;
    std::int64_t finished = 0;
    std::int64_t firstStopped = -1;
    std::int64_t lowestStopped = -1;
    // Brings any start into 0 to count - 1, negative ones too: -1 with 4 slices gives 3. The count
    // of 0 is kept away from the division.
    const std::int64_t first = count == 0 ? 0 : ((start % count) + count) % count;
    for (std::int64_t visit = 0; visit < std::max<std::int64_t>(count, 1) && count > 0; ++visit) {
        const std::int64_t i = (first + visit) % count;
        const DownTaskState state = children_[static_cast<std::size_t>(i)]->state_;
        if (IsRunning(state)) ++running;
        if (state == DownTaskState::kFinished) ++finished;
        // Visiting slices 3, 4, 5, 0, 1, 2 with 1 and 5 stopped gives firstStopped 5, the next one
        // after the start, and lowestStopped 1, the earliest in the file.
        if (state == DownTaskState::kStopped) {
            if (firstStopped < 0) firstStopped = i;
            if (lowestStopped < 0 || i < lowestStopped) lowestStopped = i;
        }
    }
    if (finished == count) return true;
    if (running < kSlicesInFlight && providerFlag_) {
        // Moved only when nothing runs: with focus on, the download goes on behind the finished
        // slice, otherwise it fills the earliest gap. If no slice is stopped this is -1, and
        // StartSlices searches from slice 0.
        if (running == 0) currentSlice_ = focus_ ? firstStopped : lowestStopped;
        if (StartSlices() && running == 0) ++running;
    }
    if (running == 0) {
        UpdateSpeed();
        lastTick_ = 0;
    }
    return false;
}

void DownTask::OnHugeRead(std::int32_t partIndex, std::int64_t offset, bool nearEnd) {
    if (!IsRunning(state_)) return;
    std::int64_t index = -1;
    bool startIt = false;
    if (partIndex >= 0 && static_cast<std::size_t>(partIndex) < children_.size() &&
        static_cast<std::size_t>(partIndex) < slices_.size()) {
        const SliceInfo& slice = slices_[static_cast<std::size_t>(partIndex)];
        // The offset counts from the start of the whole file, and a slice's end belongs to the
        // next slice. The given part is trusted only if it really holds the offset.
        if (offset >= slice.offset && offset < slice.offset + slice.length) {
            index = partIndex;
            startIt = Startable(children_[static_cast<std::size_t>(partIndex)]->state_);
        }
    }
    // The search tries the last slice first. startIt stays false on this path, so the slice found
    // is not started here; only its successor can be, near the end.
    if (index < 0) {
        const auto holds = [offset](const SliceInfo& slice) {
            return offset >= slice.offset && offset < slice.offset + slice.length;
        };
        if (!slices_.empty() && holds(slices_.back())) {
            index = slices_.back().index;
        } else {
            for (std::size_t i = 0; i < slices_.size(); ++i) {
                if (holds(slices_[i])) {
                    index = static_cast<std::int64_t>(i);
                    break;
                }
            }
        }
        if (index < 0 || static_cast<std::size_t>(index) >= slices_.size() ||
            static_cast<std::size_t>(index) >= children_.size())
            return;
    }
    const auto at = static_cast<std::size_t>(index);
    DownTask& child = *children_[at];
    const std::int64_t inSlice = offset - slices_[at].offset;
    // The slice already has everything from the offset to its end, as with 600 + 400 available of
    // 1000, so it needs no start. A read near the end then prepares the next slice.
    if (child.stream_ && inSlice + child.stream_->GetAvailable(inSlice) >= child.fileSize_) {
        if (!nearEnd) return;
        const std::size_t next = at + 1;
        if (next < children_.size() && Startable(children_[next]->state_)) {
            currentSlice_ = static_cast<std::int64_t>(next);
            StartSlices();
        }
        return;
    }
    if (startIt) {
        currentSlice_ = index;
        StartSlices();
    }
}

void DownTask::HandPartStream(std::int32_t partIndex) {
    if (partIndex < 0 || static_cast<std::size_t>(partIndex) >= children_.size()) return;
    // Does nothing when no stream is open or the stream is not a huge one, as the cast then gives
    // null.
    auto* const huge = dynamic_cast<stream_helper::HugeStream*>(stream_);
    if (!huge) return;
    const StreamAutoPtr<NetStreamObject> reader = children_[static_cast<std::size_t>(partIndex)]->GetReaderStream();
    if (reader) huge->SetPartStream(partIndex, reader.get());
}

void DownTask::SetSliceReadRange(std::int64_t offset, std::int64_t length) {
    if (!ChildrenMatchSlices()) return;
    // Every reader's range is the last one set: the slices of the previous
    // range let go of it first.
    for (const SlicePiece& piece : SplitOverSlices(slices_, readOffset_, readLength_))
        children_[piece.slice]->SetReadRange(0, 0);
    for (const SlicePiece& piece : SplitOverSlices(slices_, offset, length))
        children_[piece.slice]->SetReadRange(piece.offset, piece.length);
}

void DownTask::ChangeSliceReadRange(bool add, std::int64_t offset, std::int64_t length) {
    if (!ChildrenMatchSlices()) return;
    for (const SlicePiece& piece : SplitOverSlices(slices_, offset, length))
        children_[piece.slice]->ChangeReadRange(add, piece.offset, piece.length);
}

void DownTask::ShareSpeedLimit(std::int32_t bytesPerSecond) {
    if (!ChildrenMatchSlices()) return;
    std::vector<std::size_t> running;
    std::int64_t focus = -1;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (!IsRunning(children_[i]->state_)) continue;
        running.push_back(i);
        if (readLength_ != 0) {
            // Takes the first running slice that ends behind the read position: at offset 250 with
            // slices of 100 bytes, slice 1 ends at 200 and is passed over, slice 2 is taken.
            if (focus < 0 && slices_[i].offset + slices_[i].length > readOffset_) focus = static_cast<std::int64_t>(i);
        }
    }
    // Slices fetched because the whole file is wanted share alike: held to
    // a fifth of the speed, the others would leave the file to one slice.
    if (readLength_ == 0) focus = providerFlag_ ? -1 : currentSlice_;
    const auto n = static_cast<std::int32_t>(running.size());
    if (n == 0) return;
    const bool focusRuns = std::find(running.begin(), running.end(), static_cast<std::size_t>(focus)) != running.end();
    if (n >= 2 && focus >= 0 && focusRuns) {
        std::int32_t focusLimit = -1;
        std::int32_t others = 0;
        if (bytesPerSecond >= 0) {
            // The focus gets four fifths and the rest is split: a limit of 1000 over three slices
            // gives 800, 100 and 100.
            focusLimit = bytesPerSecond - bytesPerSecond / 5;
            others = (bytesPerSecond / 5) / (n - 1);
        } else {
            // Without a limit the others are still held back by the average speed. At 1000000 with
            // three running, x is 100000 and each gets 75600; at 300000, x is 30000 and the floor
            // of 51200 applies.
            const std::int64_t x = (averageSpeed_ / 5) / (n - 1);
            others = static_cast<std::int32_t>(x <= kLowestShare ? kLowestShare : (x + kLowestShare) / 2);
        }
        for (const std::size_t i : running)
            children_[i]->SetSpeedLimit(static_cast<std::int64_t>(i) == focus ? focusLimit : others);
        return;
    }
    for (const std::size_t i : running) children_[i]->SetSpeedLimit(bytesPerSecond < 0 ? -1 : bytesPerSecond / n);
}

void DownTask::UpdateSliceSpeed() {
    std::int64_t average = 0;
    std::int64_t current = 0;
    for (const auto& child : children_) {
        // Each child is updated before it is read, so the sums are made of this tick's values.
        child->UpdateSpeed();
        average += child->averageSpeed_;
        current += child->currentSpeed_;
    }
    averageSpeed_ = average;
    currentSpeed_ = current;
    // The averages take unsigned samples; a negative sum would turn into a huge speed.
    const auto sample = static_cast<std::uint64_t>(current < 0 ? 0 : current);
    average3_.Add(sample);
    average5_.Add(sample);
}

}  // namespace engine
