// The worker thread "Download" and the queues that feed it.
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "engine/net/common/TickCount.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/file/BlockWriteRun.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace plimo_p2p::detail {

namespace {

constexpr std::uint32_t kSecondTickMs = 1000;
constexpr std::uint32_t kFilePassMs = 50;
constexpr std::int32_t kActiveWaitMs = 10;
constexpr std::int32_t kIdleWaitMs = 100;
constexpr std::int32_t kNetworkPollMs = 1;
// Batches of pushed blocks read in one go before the files get their pass.
constexpr std::int32_t kPushRoundsPerPass = 16;

std::uint32_t TickNeverZero() {
    const std::uint32_t now = common::GetTickCount();
    return now == 0 ? 1 : now;
}

bool IsActive(std::int32_t status) { return status == 2 || status == 3 || status == 4; }

bool GetsSpeedStep(std::int32_t status) { return status == 2 || status == 3; }

}  // namespace

bool CFtpManagerImpl::Start() {
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true)) return true;
    activeFileCount_ = 0;
    if (worker_.Start([this] { WorkerLoop(); })) return true;
    running_ = false;
    return false;
}

void CFtpManagerImpl::WorkerLoop() {
    std::uint32_t secondTick = TickNeverZero();
    // Waiting on the wake event instead of sleeping lets the destructor end
    // this wait even when the network never starts.
    while (running_) {
        const communicate::Network* network = network_.load();
        if (network && network->IsStarted()) break;
        wake_.WaitFor(kNetworkPollMs);
    }

    std::uint32_t passTime = 0;
    while (running_) {
        const std::uint32_t now = common::GetTickCount();
        const bool isSecondTick = static_cast<std::uint32_t>(now - secondTick) >= kSecondTickMs;
        if (isSecondTick) secondTick = now == 0 ? 1 : now;
        ProcessPosts();
        if (isSecondTick || passTime == 0 || static_cast<std::uint32_t>(now - passTime) >= kFilePassMs || dirty_) {
            passTime = now == 0 ? 1 : now;
            dirty_ = false;
            RunFiles(isSecondTick);
        }
        ProcessFileTasks();
        firstFamilyCache_.Expire();
        secondFamilyCache_.Expire();
        if (isSecondTick) UpdateFileSpeeds();
        // Posts, pushes, file tasks, new files and the stop all wake the
        // worker, so with nothing to run it needs no period.
        if (HasNothingToRun()) {
            wake_.WaitUntilSet();
        } else {
            wake_.WaitFor(activeFileCount_ > 0 ? kActiveWaitMs : kIdleWaitMs);
        }
    }

    const std::lock_guard lock(fileTableMutex_);
    files_.clear();
}

void CFtpManagerImpl::ProcessPosts() {
    // Peers send a block a datagram; the blocks that follow one another
    // reach the engine as one write. The listener queues more while a batch
    // is read, so the runs stay open over the batches that wait at once,
    // and are written when the queue is empty or the rounds run out.
    BlockWriteRun writes;
    for (std::int32_t round = 0; round < kPushRoundsPerPass; ++round) {
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard lock(taskMutex_);
            tasks.swap(tasks_);
            takenPushes_.swap(pushes_);
            takenCount_ = std::exchange(pushCount_, 0);
        }
        if (!tasks.empty()) {
            // A task may stop a file: nothing of its blocks waits across it.
            writes.Flush();
            dirty_ = true;
        }
        for (const auto& task : tasks) task();
        if (takenCount_ == 0) return;
        ReadPushes(writes);
    }
}

void CFtpManagerImpl::ReadPushes(BlockWriteRun& writes) {
    // Each pusher answers the whole batch with one request.
    std::vector<DownloadFile*> answering;
    for (std::size_t i = 0; i < takenCount_; ++i) {
        const PushEntry& push = takenPushes_[i];
        DownloadFile* file = nullptr;
        {
            const std::lock_guard lock(fileTableMutex_);
            file = FindByHash(push.record.hash, true);
        }
        // Only this thread deletes files, so the file outlives the batch.
        if (!file) continue;
        file->OnPushResponse(push.flag != 0, push.record, &writes);
        if (std::find(answering.begin(), answering.end(), file) == answering.end()) answering.push_back(file);
    }
    for (DownloadFile* file : answering) file->SendOwedPushRequests();
}

void CFtpManagerImpl::RunFiles(bool secondTick) {
    std::int32_t active = 0;
    bool removalDue = false;
    ForEachFile([&](DownloadFile& file) {
        if (IsActive(file.GetStatus())) ++active;
        file.Run(secondTick);
        if (file.IsStopRequested() && file.CanRemove()) removalDue = true;
    });
    if (removalDue) {
        const std::lock_guard lock(fileTableMutex_);
        files_.remove_if([](const auto& file) { return file->IsStopRequested() && file->CanRemove(); });
    }
    activeFileCount_ = active;
}

void CFtpManagerImpl::ProcessFileTasks() {
    std::vector<FileTask> tasks;
    {
        const std::lock_guard lock(fileTaskMutex_);
        tasks.swap(fileTasks_);
    }
    for (const FileTask& task : tasks) {
        const std::lock_guard lock(fileTableMutex_);
        const DownloadFile* file = FindById(task.id);
        if (file && !file->IsStopRequested()) task.task();
    }
}

bool CFtpManagerImpl::HasNothingToRun() {
    {
        const std::lock_guard lock(fileTableMutex_);
        if (!files_.empty()) return false;
    }
    return firstFamilyCache_.IsEmpty() && secondFamilyCache_.IsEmpty();
}

void CFtpManagerImpl::UpdateFileSpeeds() {
    ForEachFile([](DownloadFile& file) {
        if (!GetsSpeedStep(file.GetStatus())) return;
        file.calcSpeed(false);
        file.RefillBlocks();
    });
}

void CFtpManagerImpl::ForEachFile(const std::function<void(DownloadFile&)>& step) {
    FileList::iterator next;
    {
        const std::lock_guard lock(fileTableMutex_);
        next = files_.begin();
    }
    while (true) {
        DownloadFile* file = nullptr;
        {
            const std::lock_guard lock(fileTableMutex_);
            if (next == files_.end()) return;
            file = next->get();
            ++next;
        }
        step(*file);
    }
}

void CFtpManagerImpl::Post(std::function<void()> task) {
    const std::lock_guard lock(taskMutex_);
    if (tasks_.empty()) Wake();
    tasks_.push_back(std::move(task));
}

void CFtpManagerImpl::PostToFile(std::int32_t id, std::function<void()> task) {
    const std::lock_guard lock(fileTaskMutex_);
    if (fileTasks_.empty()) Wake();
    fileTasks_.push_back({id, std::move(task)});
}

void CFtpManagerImpl::OnReceiveSeaFile(const TResponseSourceInfo& info) {
    Post([this, info] {
        DownloadFile* file = nullptr;
        {
            const std::lock_guard lock(fileTableMutex_);
            file = FindByHash(info.hash, true);
        }
        if (file) file->OnReceiveSeaFile(info);
    });
}

void CFtpManagerImpl::OnReceiveCheckSum(const TResponseSetSumID& reply, std::uint32_t receiveTime) {
    Post([this, reply, receiveTime] {
        DownloadFile* file = nullptr;
        {
            const std::lock_guard lock(fileTableMutex_);
            file = FindByHash(reply.hash, true);
        }
        if (file) file->OnConnectReply(reply, receiveTime);
    });
}

void CFtpManagerImpl::OnReceivePushResponse(std::uint8_t flag, TResponseBlockData record) {
    bool wasEmpty = false;
    {
        const std::lock_guard lock(taskMutex_);
        wasEmpty = pushCount_ == 0;
        if (pushCount_ < pushes_.size()) {
            // `record` leaves with the entry the worker read, freed below
            // outside the lock.
            PushEntry& entry = pushes_[pushCount_];
            entry.flag = flag;
            std::swap(entry.record, record);
        } else {
            pushes_.push_back({flag, std::move(record)});
        }
        ++pushCount_;
    }
    if (wasEmpty) Wake();
}

}  // namespace plimo_p2p::detail
