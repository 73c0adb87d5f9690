/*
 * Keeps download tasks in a map by key and drives them from a timed loop on the pool. Requests
 * look up or create a task under `lock_` and pass the work on to it; a start also posts the loop
 * when it has stopped. Task reports arrive with `lock_` held and leave as pool jobs with copied
 * records, so the owner's callback runs outside the lock. The loop shares out speed, ticks the
 * tasks and flushes their writes, then ends itself when nothing is running. `Init` has to come
 * before the first task, which needs the protocol factory.
 */
#include "engine/download/engine/DownEngine.h"

#include "engine/download/engine/SpeedAllocator.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/NetStreamInShared.h"
#include "engine/download/stream/RefForShared.h"
#include "engine/download/task/SliceList.h"
#include "engine/net/common/Hash.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"
#include "engine/net/common/TickCount.h"

#include <chrono>
#include <limits>
#include <vector>

namespace engine {
namespace {

constexpr std::uint32_t kCycleMs = 100;
constexpr std::uint32_t kTickMs = 1000;
constexpr std::uint32_t kFlushMs = 3000;
constexpr std::int32_t kCloseStopped = 107;

/// Moves a mark on by the whole periods that passed, so a late cycle does
/// not shift later ones.
std::uint32_t Advance(std::uint32_t mark, std::uint32_t now, std::uint32_t period) {
    // With mark 1000, now 3250 and period 1000 the remainder is 250, so the new mark is 3000 and
    // the next pass is due at 4000, not 4250. The unsigned difference stays right when the tick
    // counter wraps.
    return now - ((now - mark) % period);
}

std::int32_t ClampTo32(std::int64_t value) {
    // A speed of 3000000000 becomes 2147483647 instead of turning negative in the cast.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < 0) return 0;
    return static_cast<std::int32_t>(value);
}

}  // namespace

DownEngine::DownEngine(DownEngineCallback& callback)
    : callback_(callback), adapter_(*this, &DownEngine::OnTaskState, &DownEngine::OnTaskStatus) {
    common::Log("engine:construction.", "", 0);
}

DownEngine::~DownEngine() {
    {
        // The loop has to be gone before the tasks are taken down. This wait must not hold
        // `lock_`: a cycle already under way needs that lock to finish, and neither side could go
        // on.
        std::unique_lock wait(loopMutex_);
        ending_ = true;
        loopWake_.notify_all();
        loopWake_.wait(wait, [this] { return loopsRunning_ == 0; });
    }
    std::map<std::string, std::shared_ptr<DownTask>> tasks;
    {
        const std::lock_guard guard(lock_);
        tickStopped_ = true;
        for (const auto& [key, task] : tasks_) {
            if (!task->IsChild()) task->Stop(kCloseStopped);
        }
        tasks.swap(tasks_);
    }
    // Tasks end outside the lock: their stream close may post jobs, which
    // the pool's shutdown below drops or finishes.
    tasks.clear();
}

void DownEngine::Init(communicate::Network& network, plimo_p2p::CFtpManager& manager) {
    network_ = &network;
    manager_ = &manager;
    factory_ = std::make_unique<ProtocolFactory>(network, manager, pool_);
}

void DownEngine::SetMobileP2pPolicy(std::int32_t policy) {
    const std::lock_guard guard(lock_);
    if (factory_) factory_->SetMobileP2pPolicy(policy);
}

void DownEngine::SetNetworkState(std::int32_t state, const std::string& name) {
    const std::lock_guard guard(lock_);
    if (factory_) factory_->SetNetworkState(state, name);
}

// --- Task map ----------------------------------------------------------------

std::shared_ptr<DownTask> DownEngine::CreateTask(const DownFileInfo& info) {
    // The factory is passed to the task by reference, so no task can be built until `Init` has
    // made one.
    if (!factory_) {
        common::Log("engine:task without Init, key=" + info.key, "", 0);
        return nullptr;
    }
    auto task = std::make_shared<DownTask>(
        DownTask::Links{lock_, pool_, hashPool_, adapter_, *factory_, registry_, urlObserver_}, info);
    // This would replace a task already stored under the key, so callers look the key up first.
    tasks_[info.key] = task;
    return task;
}

// Takes no lock itself: the caller holds `lock_`, which is not recursive. The returned reference
// keeps the task alive even if its map entry is erased.
std::shared_ptr<DownTask> DownEngine::Find(const std::string& key) const {
    const auto found = tasks_.find(key);
    return found == tasks_.end() ? nullptr : found->second;
}

void DownEngine::AddDownload(const DownFileInfo& info) {
    const std::lock_guard guard(lock_);
    if (const auto task = Find(info.key)) {
        // A known task keeps its file information here; `info` is used only to create a new one.
        // Neither path starts the task or posts the loop.
        task->ReopenStream();
    } else {
        CreateTask(info);
    }
}

bool DownEngine::StartDownload(const DownFileInfo& info, const DownOption& option) {
    const std::lock_guard guard(lock_);
    std::shared_ptr<DownTask> task = Find(info.key);
    if (task) {
        task->UpdateFileInfo(info);
    } else {
        task = CreateTask(info);
        if (!task) return false;
    }
    // Children and options are in place before `Start`, so the task starts with both.
    if (info.sliced) ExpandSlices(info);
    // The new loop needs `lock_` before it looks at the tasks, so its first idle check comes after
    // `Start` below has returned.
    if (tickStopped_) PostTickLoop();
    ApplyOptions(*task, option, true);
    return task->Start();
}

void DownEngine::ApplyOptions(DownTask& task, const DownOption& option, bool onStart) {
    task.SetPriority(option.priority);
    task.SetProviderFlag(option.providerFlag);
    task.SetFocus(option.focus);
    task.SetSearchFlag(option.searchFlag);
    task.SetRetryMode(option.retryMode);
    task.SetLevel(option.level);
    task.SetTargetPath(option.targetPath);
    task.SetSpeedUp(option.speedUp);
    // Waiting for URLs and the request timeout are set only on a start; an update of the options
    // leaves both as they were.
    if (onStart) {
        task.SetWaitForUrls(option.p2pPriority);
        task.SetPureP2p(option.pureP2p);
        task.SetSpeedCap(option.speedCap);
        task.SetRequestTimeout(option.requestTimeout);
        task.SetQuota(option.quota);
    } else {
        task.SetPureP2p(option.pureP2p);
        task.SetQuota(option.quota);
        task.SetSpeedCap(option.speedCap);
    }
    task.SetExtraOption(option.extraOption ? 1 : 0);
}

void DownEngine::ExpandSlices(const DownFileInfo& parent) {
    const auto parentTask = Find(parent.key);
    if (!parentTask || !factory_) return;
    // A list that cannot back the huge stream gets no children: the parent's
    // start refuses it before anything is written.
    if (!SliceListUsable(parent.hugeSize, parent.slices)) return;
    std::vector<std::shared_ptr<DownTask>> children;
    for (const SliceInfo& slice : parent.slices) {
        const std::string hash = common::HashToHex(slice.hash);
        DownFileInfo child;
        // For parent key "song" and index 10 the child key is "song-slice[00a]-" followed by the
        // slice's digest in hexadecimal. Three digits are a minimum width, so larger indexes still
        // print in full.
        child.key = parent.key + common::StringFormat("-slice[%03x]-", static_cast<unsigned>(slice.index)) + hash;
        child.dataPath = parent.dataPath + "/" + slice.fileName;
        child.urls = slice.urls;
        // A child gets a peer-to-peer hash only when the parent has one, and then it is the
        // slice's own digest, not the parent's.
        child.p2pHash = parent.p2pHash.empty() ? std::string() : hash;
        child.fileHash = hash;
        child.fileSize = slice.length;
        child.source = parent.source;
        child.kind = parent.kind;
        child.extension = parent.extension;
        child.startFlag = parent.startFlag;
        child.quality = parent.quality;
        child.bitRate = parent.bitRate;
        child.auth = parent.auth;
        // The key depends only on the parent key, index and digest, so starting the same list
        // again finds the existing children and updates them instead of making new ones.
        std::shared_ptr<DownTask> task = Find(child.key);
        if (task) {
            task->UpdateFileInfo(child);
        } else {
            // Built here rather than through `CreateTask` because a child gets an empty URL
            // observer.
            task = std::make_shared<DownTask>(
                DownTask::Links{lock_, pool_, hashPool_, adapter_, *factory_, registry_, std::weak_ptr<UrlObserver>()},
                child);
            // The mark is what makes `OnTaskState` route the child's reports to its parent.
            task->MarkAsChild(slice.index, parent.key);
            tasks_[child.key] = task;
        }
        children.push_back(std::move(task));
    }
    parentTask->SetChildren(std::move(children));
}

void DownEngine::UpdateFileInfo(const DownFileInfo& info, bool hasUrls) {
    const std::lock_guard guard(lock_);
    const auto task = Find(info.key);
    if (!task) return;
    task->UpdateFileInfo(info);
    if (tickStopped_) PostTickLoop();
    task->OnUrlState(hasUrls);
}

bool DownEngine::UpdateDownload(const std::string& key, const DownOption& option) {
    const std::lock_guard guard(lock_);
    const auto task = Find(key);
    if (!task) return false;
    ApplyOptions(*task, option, false);
    return true;
}

void DownEngine::StopDownload(const std::string& key, std::int32_t reason) {
    const std::lock_guard guard(lock_);
    if (const auto task = Find(key)) task->Stop(reason);
}

void DownEngine::DeleteDownload(const std::string& key) {
    // Declared before the guard, so a task whose last reference this was
    // ends after the lock is released.
    std::shared_ptr<DownTask> removed;
    const std::lock_guard guard(lock_);
    const auto found = tasks_.find(key);
    if (found == tasks_.end()) return;
    if (found->second->IsSlicedParent()) {
        // The parent holds its children, so none of them ends here.
        for (const std::string& childKey : found->second->GetChildKeys()) tasks_.erase(childKey);
    }
    removed = std::move(found->second);
    tasks_.erase(found);
}

// --- Streams -----------------------------------------------------------------

StreamAutoPtr<NetStreamObject> DownEngine::MakeStream(const std::string& key) { return FindStream(key).first; }

// The flag separates an unknown key from a task whose reader stream is empty; `MakeStream` drops
// that distinction.
std::pair<StreamAutoPtr<NetStreamObject>, bool> DownEngine::FindStream(const std::string& key) {
    const std::lock_guard guard(lock_);
    const auto task = Find(key);
    if (!task) return {StreamAutoPtr<NetStreamObject>{}, false};
    return {task->GetReaderStream(), true};
}

StreamAutoPtr<NetStreamObject> DownEngine::MakeLocalStream(const std::string& path) {
    const auto file = StreamAutoPtr<NetFileStream>::Adopt(new NetFileStream(path, 0, true));
    // The registry entry and the returned stream are both built on this one holder, and so on the
    // same file stream.
    const auto holder = std::make_shared<stream_helper::RefForShared>(file.get());
    {
        const std::lock_guard guard(lock_);
        registry_.Set(path, holder);
    }
    return StreamAutoPtr<NetStreamObject>::Adopt(new stream_helper::NetStreamInShared(holder));
}

// --- Reports -----------------------------------------------------------------

void DownEngine::PostState(const std::string& key, const DownStateInfo& state) {
    // Key and record are captured by value because the job outlasts this call. The callback runs
    // without `lock_`, so the owner may call the engine from inside it.
    pool_.Post([this, key, state] { callback_.OnDownStateChanged(key, state); });
}

void DownEngine::PostStatus(const std::string& key, const DownStatusInfo& status) {
    pool_.Post([this, key, status] { callback_.OnDownStatus(key, status); });
}

void DownEngine::OnTaskState(const std::string& key, const DownStateInfo& state) {
    // Starts post the loop; this catches a task that runs again by any
    // other way, so that it never goes without ticks.
    if (IsRunning(state.state) && tickStopped_) PostTickLoop();
    const auto task = Find(key);
    // A task already taken out of the map gets no further: its state report is dropped here.
    if (!task) return;
    if (task->IsChild()) {
        // The parent hears every state of its child, while the owner hears only of a child that
        // failed or finished.
        if (const auto parent = Find(task->GetParentKey())) parent->OnChildState(*task, state);
        if (state.state == DownTaskState::kFailed || state.state == DownTaskState::kFinished) PostState(key, state);
        return;
    }
    // The tick no longer reports a task once it has finished, so a closing status is posted here,
    // ahead of the state.
    if (state.state == DownTaskState::kFinished) {
        DownStatusInfo status;
        task->GetStatus(status);
        PostStatus(key, status);
    }
    PostState(key, state);
}

void DownEngine::OnTaskStatus(const std::string& key, const DownStatusInfo& status) { PostStatus(key, status); }

// --- Tick loop ---------------------------------------------------------------

bool DownEngine::TickLoopRunning() const {
    const std::lock_guard wait(loopMutex_);
    return loopsRunning_ > 0;
}

void DownEngine::PostTickLoop() {
    tickStopped_ = false;
    {
        // The count goes up before the job is posted, so the destructor also waits for a loop
        // still in the queue. Once `ending_` is set nothing is posted, and the count can only
        // fall.
        const std::lock_guard wait(loopMutex_);
        if (ending_) return;
        ++loopsRunning_;
    }
    pool_.Post([this] { RunTicks(); });
}

void DownEngine::RunTicks() {
    std::uint32_t allocationMark = common::GetTickCount();
    std::uint32_t tickMark = allocationMark;
    std::uint32_t flushMark = allocationMark;
    for (bool running = true; running;) {
        {
            // `loopMutex_` is released before `lock_` is taken below. `PostTickLoop` takes it
            // while holding `lock_`, so holding both here in the opposite order could deadlock.
            std::unique_lock wait(loopMutex_);
            // Serves as the pause between cycles, yet returns at once when the destructor sets
            // `ending_`.
            if (loopWake_.wait_for(wait, std::chrono::milliseconds(kCycleMs), [this] { return ending_; })) break;
        }
        const std::lock_guard guard(lock_);
        const std::uint32_t now = common::GetTickCount();
        // The marks start at the loop's own start, so the first speed and tick passes come about
        // one second in and the first flush after about three.
        if (now - allocationMark >= kTickMs) {
            AllocateSpeeds();
            allocationMark = Advance(allocationMark, now, kTickMs);
        }
        if (now - tickMark >= kTickMs) {
            TickTasks();
            tickMark = Advance(tickMark, now, kTickMs);
        }
        if (now - flushMark >= kFlushMs) {
            FlushTasks();
            registry_.PurgeExpired();
            flushMark = Advance(flushMark, now, kFlushMs);
        }
        // With no task running no later cycle would have work: the loop
        // ends, after a last clean-up, until a start posts it again.
        CheckIdle();
        if (tickStopped_) registry_.PurgeExpired();
        // Decided under the lock: a start that clears the flag after this
        // point posts a new loop, so two never run at once.
        running = !tickStopped_;
    }
    const std::lock_guard wait(loopMutex_);
    // Notified with `loopMutex_` held, so the destructor cannot leave its wait and go on to
    // destroy `loopWake_` during the call.
    --loopsRunning_;
    loopWake_.notify_all();
}

void DownEngine::AllocateSpeeds() {
    std::vector<SpeedAllocator::Record> records;
    for (const auto& [key, task] : tasks_) {
        // Slice children get no record of their own and so no limit from this pass.
        if (task->GetState() != DownTaskState::kDownloading || task->IsChild()) continue;
        task->UpdateSpeed();
        DownStatusInfo status;
        task->GetStatus(status);
        // The last field is the limit, which starts at -1 and is read back from the record after
        // `Allocate`.
        records.push_back({status.key, task->GetPriority(), ClampTo32(status.smoothSpeed), task->GetSpeedCap(), -1});
    }
    if (records.empty()) return;
    SpeedAllocator::Allocate(records);
    for (const auto& record : records) {
        if (const auto task = Find(record.key)) task->SetSpeedLimit(record.limit);
    }
}

void DownEngine::TickTasks() {
    for (const auto& [key, task] : tasks_) {
        // The job needs `lock_`, which is held during this walk, so no tick can change `tasks_`
        // under the iteration. Tasks in any state get a tick.
        PostTaskJob(pool_, lock_, std::weak_ptr<DownTask>(task), [](DownTask& alive) { alive.Tick(); });
        // A sliced parent reports while starting as well as while downloading; its children are
        // left out of these reports.
        const bool reports = (task->GetState() == DownTaskState::kDownloading && !task->IsChild()) ||
                             (task->IsSlicedParent() && task->GetState() == DownTaskState::kStarting);
        if (!reports) continue;
        DownStatusInfo status;
        task->GetStatus(status);
        PostStatus(status.key, status);
    }
}

void DownEngine::FlushTasks() {
    for (const auto& [key, task] : tasks_) {
        // Slice children are flushed too, unlike in the speed pass, which skips them.
        if (task->GetState() != DownTaskState::kDownloading) continue;
        PostTaskJob(pool_, lock_, std::weak_ptr<DownTask>(task), [](DownTask& alive) { alive.FlushWrites(); });
    }
}

void DownEngine::CheckIdle() {
    bool busy = false;
    for (const auto& [key, task] : tasks_) {
        // A running child counts as well, so the loop goes on even when its parent is not in a
        // running state.
        if (IsRunning(task->GetState())) busy = true;
    }
    tickStopped_ = !busy;
}

}  // namespace engine
