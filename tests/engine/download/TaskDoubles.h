/*
 * A test builds a TaskRig, makes a task with it and steers that task through the protocol the task
 * was handed. The source creates the protocol on request and keeps it, so the test can fetch it
 * with Last() and give it data or events. An event goes through the pool to the callback last set
 * on the protocol, and its effects show in the recorded calls and reports. Handling happens later
 * on the pool's worker, so a test drains the pool before checking. The recorders lock their lists
 * because the test and the worker both use them.
 */
#pragma once

// Scripted parts around one download task: protocols that record every
// call and post their events from a thread of their own, a factory that
// hands them out, and a task callback that keeps every report.
#include "engine/download/EngineLock.h"
#include "engine/download/TaskJob.h"
#include "engine/download/core/DownCallbacks.h"
#include "engine/download/protocol/HttpStatistics.h"
#include "engine/download/protocol/IDownProtocol.h"
#include "engine/download/protocol/P2PFailStatistics.h"
#include "engine/download/protocol/ProtocolEventPost.h"
#include "engine/download/protocol/ProtocolSource.h"
#include "engine/download/stream/StreamRegistry.h"
#include "engine/download/task/DownTask.h"

#include "support/DownTaskStatePrint.h"
#include "support/Wait.h"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

/// A protocol that does nothing by itself: the test makes it post events.
class ScriptedProtocol final : public engine::IDownProtocol, public std::enable_shared_from_this<ScriptedProtocol> {
public:
    // The pool is kept by reference and must outlive the protocol.
    ScriptedProtocol(std::int32_t kind, engine::TaskPool& pool) : kind_(kind), pool_(pool) {}

    /// Posts `event` from a thread of its own, as the network's would.
    void Post(engine::DownProtocolEventInfo event) {
        // The callback is copied under the lock and the lock is let go before posting. Post waits
        // for the other thread, so holding on would deadlock if that thread came back into this
        // protocol.
        std::weak_ptr<engine::DownProtocolCallback> callback;
        {
            const std::lock_guard lock(mutex_);
            callback = callback_;
        }
        // The join makes it sound to capture the rest by reference, and means the event has been
        // handed to PostProtocolEvent once Post returns. It may not have been handled yet;
        // TaskRig::Drain waits for that. The lambda is mutable so that its copy of the event can
        // be moved on.
        std::thread([&, callback, event]() mutable {
            engine::PostProtocolEvent(pool_, callback, std::move(event));
        }).join();
    }
    /// Makes `bytes` at `offset` ready without telling the task, as when
    /// its data-ready event is still on the way.
    void Hold(std::int64_t offset, const std::string& bytes) {
        const std::lock_guard lock(mutex_);
        blocks_.push_back(engine::DataBuffer::Make(offset, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                   static_cast<std::int32_t>(bytes.size())));
    }
    /// Makes `bytes` at `offset` ready and posts the data-ready event.
    void Feed(std::int64_t offset, const std::string& bytes) {
        // The bytes must be in place before the event goes out, or the task could ask for them and
        // find nothing.
        Hold(offset, bytes);
        Post({engine::DownProtocolEventInfo::kDataReady, 0, 0, {}, {}});
    }
    std::vector<std::string> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    // The flag is read without the lock, so set it before the task can call Start.
    void RefuseStart() { refuseStart_ = true; }

    void SetCallback(std::weak_ptr<engine::DownProtocolCallback> callback) override {
        const std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
        // Added directly instead of through Note, which would take the same lock a second time.
        calls_.push_back("SetCallback");
    }
    void SetUrlObserver(std::weak_ptr<engine::UrlObserver>) override { Note("SetUrlObserver"); }
    void Stop(engine::DownProtocolStatistics* statistics) override {
        Note("Stop");
        // The caller may pass null when it wants no statistics. The name is the one field set, so
        // that a test can recognise where they came from.
        if (statistics) statistics->name = "scripted_statistics";
    }
    bool Start(std::int64_t fileSize, std::int64_t offset, bool appHeaders) override {
        // Recorded even when the start is refused. The flag prints as 0 or 1, so an entry reads
        // like "Start 100 0 1".
        Note("Start " + std::to_string(fileSize) + " " + std::to_string(offset) + " " + std::to_string(appHeaders));
        return !refuseStart_;
    }
    // Hands over everything held so far and returns its length in bytes. After holding "ab" and
    // "cd" the first call returns 4 and the next returns 0.
    std::int64_t TakeData(engine::DataBufferList& blocks) override {
        const std::lock_guard lock(mutex_);
        std::int64_t total = 0;
        for (const auto& block : blocks_) total += block->length;
        // Swapped only when there is something to give, so an empty take leaves the caller's list
        // alone. After a swap blocks_ holds whatever the caller passed in, which the clear below
        // drops.
        if (total > 0) blocks.swap(blocks_);
        blocks_.clear();
        return total;
    }
    void SetHttpSpeed(std::int32_t speed) override { Note("SetHttpSpeed " + std::to_string(speed)); }
    void SetStartHttpSpeed(std::int32_t speed) override { Note("SetStartHttpSpeed " + std::to_string(speed)); }
    void SetRequestTimeout(std::int32_t timeout) override { Note("SetRequestTimeout " + std::to_string(timeout)); }
    std::int32_t GetKind() override {
        // Queries are recorded too, so a test that compares the whole call list has to expect
        // them.
        Note("GetKind");
        return kind_;
    }
    void SetProviderFlag(bool on) override { Note("SetProviderFlag " + std::to_string(on)); }
    void SetFocus(bool on) override { Note("SetFocus " + std::to_string(on)); }
    void SetSearchFlag(bool on) override { Note("SetSearchFlag " + std::to_string(on)); }
    void SetRetryMode(bool on) override { Note("SetRetryMode " + std::to_string(on)); }
    void SetLevel(std::int32_t level) override { Note("SetLevel " + std::to_string(level)); }
    void SetPureP2p(bool on) override { Note("SetPureP2p " + std::to_string(on)); }
    void SetFileOptions(const engine::DownAuthInfo&) override { Note("SetFileOptions"); }
    void SetVip(bool on) override { Note("SetVip " + std::to_string(on)); }
    void SetUrls(const std::vector<std::string>& urls, const std::string&, std::int64_t size) override {
        Note("SetUrls " + std::to_string(urls.size()) + " " + std::to_string(size));
    }
    void SetQuota(const engine::P2PDownloadOption& quota) override { Note("SetQuota " + std::to_string(quota.value)); }
    void SetText(const std::string& text) override { Note("SetText " + text); }
    void SetExtraOption(std::int32_t option) override { Note("SetExtraOption " + std::to_string(option)); }
    void SetReadRange(std::int64_t offset, std::int64_t length) override {
        Note("SetReadRange " + std::to_string(offset) + " " + std::to_string(length));
    }
    void AddReadRange(std::int64_t offset, std::int64_t length) override {
        Note("AddReadRange " + std::to_string(offset) + " " + std::to_string(length));
    }
    void RemoveReadRange(std::int64_t offset, std::int64_t length) override {
        Note("RemoveReadRange " + std::to_string(offset) + " " + std::to_string(length));
    }
    void ResetDoneRanges() override { Note("ResetDoneRanges"); }
    void AddDoneRange(std::int64_t offset, std::int64_t length) override {
        Note("AddDoneRange " + std::to_string(offset) + " " + std::to_string(length));
    }
    void OnWake() override { Note("OnWake"); }

private:
    // Takes the lock itself, so it must not be called with the lock held.
    void Note(std::string call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    const std::int32_t kind_;
    engine::TaskPool& pool_;
    mutable std::mutex mutex_;
    // Weak, so the protocol does not keep its receiver alive.
    std::weak_ptr<engine::DownProtocolCallback> callback_;
    engine::DataBufferList blocks_;
    std::vector<std::string> calls_;
    bool refuseStart_ = false;
};

/// Hands out scripted protocols: the general operation makes an HTTP one
/// unless `generalMakesP2p`; each operation can be made to answer none.
class ScriptedProtocolSource final : public engine::ProtocolSource {
public:
    explicit ScriptedProtocolSource(engine::TaskPool& pool) : pool_(pool) {}

    std::shared_ptr<engine::IDownProtocol> CreateProtocol(const std::vector<std::string>&, const std::string&,
                                                          const std::string&, const std::string&, std::int32_t,
                                                          std::int32_t, bool, std::int32_t,
                                                          std::int64_t) const override {
        // Kind 2 is what the P2P operation below gives its protocols, and kind 1 what the HTTP
        // operation gives.
        return Make("general", generalMakesP2p ? 2 : 1, generalMakes);
    }
    std::shared_ptr<engine::IDownProtocol> CreateP2pProtocol(const std::string&, const std::string&, std::int32_t,
                                                             std::int32_t, std::int32_t, std::int64_t) const override {
        return Make("p2p", 2, p2pMakes);
    }
    std::shared_ptr<engine::IDownProtocol> CreateHttpProtocol(const std::vector<std::string>&, const std::string&,
                                                              const std::string&) const override {
        return Make("http", 1, httpMakes);
    }
    bool IsOnline() const override { return online; }
    void Wake() override { ++wakes; }

    /// The operations asked, in order, each with "-" when it answered none.
    std::vector<std::string> Asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }
    // The newest protocol made, or null when there was none. An operation that answered none does
    // not change it.
    std::shared_ptr<ScriptedProtocol> Last() const {
        const std::lock_guard lock(mutex_);
        return made_.empty() ? nullptr : made_.back();
    }

    // The switches are read when an operation is asked, so they affect later protocols and not
    // those already handed out.
    bool generalMakesP2p = false;
    bool generalMakes = true;
    bool p2pMakes = true;
    bool httpMakes = true;
    bool online = true;
    bool refuseStart = false;
    int wakes = 0;

private:
    // All three operations end here, so the list of asked names keeps their order across kinds. A
    // refused HTTP request is noted as "http-" and returns null.
    std::shared_ptr<engine::IDownProtocol> Make(const std::string& name, std::int32_t kind, bool makes) const {
        const std::lock_guard lock(mutex_);
        asked_.push_back(makes ? name : name + "-");
        if (!makes) return nullptr;
        made_.push_back(std::make_shared<ScriptedProtocol>(kind, pool_));
        // Set before the protocol is handed to the task, so its first Start is already refused.
        if (refuseStart) made_.back()->RefuseStart();
        return made_.back();
    }

    engine::TaskPool& pool_;
    // Mutable like the two lists below, because the create operations are const and still have to
    // record.
    mutable std::mutex mutex_;
    mutable std::vector<std::string> asked_;
    // Shared ownership keeps each protocol alive after the task has let go of it, so its calls can
    // still be checked.
    mutable std::vector<std::shared_ptr<ScriptedProtocol>> made_;
};

/// Keeps every report of the task.
class RecordingTaskCallback final : public engine::DownTaskCallback {
public:
    void OnTaskState(const std::string&, const engine::DownStateInfo& state) override {
        const std::lock_guard lock(mutex_);
        states_.push_back(state);
    }
    void OnTaskStatus(const std::string&, const engine::DownStatusInfo& status) override {
        const std::lock_guard lock(mutex_);
        statuses_.push_back(status);
    }
    // Returns a copy made under the lock, so the test can walk through it while the task goes on
    // reporting.
    std::vector<engine::DownStateInfo> States() const {
        const std::lock_guard lock(mutex_);
        return states_;
    }
    std::vector<engine::DownStatusInfo> Statuses() const {
        const std::lock_guard lock(mutex_);
        return statuses_;
    }
    /// "state name/code" of each state report, in order.
    std::vector<std::string> Summary() const {
        std::vector<std::string> out;
        // States() takes the lock, so this method must not hold it as well.
        for (const auto& state : States())
            out.push_back(engine::TaskStateName(state.state) + "/" + std::to_string(state.errorCode));
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<engine::DownStateInfo> states_;
    std::vector<engine::DownStatusInfo> statuses_;
};

/// What the engine lends a task, with one worker, hashing included, so that
/// jobs run in the order they were posted.
struct TaskRig {
    engine::EngineLock lock;
    engine::TaskPool pool{1};
    RecordingTaskCallback callback;
    // Has to stay below the pool, since members are initialised in the order they are declared.
    ScriptedProtocolSource source{pool};
    engine::StreamRegistry registry;

    // The same pool fills both places, which keeps all jobs on one worker. The callback and the
    // source hold mutexes and cannot be copied, so the links refer to the rig's own members, and
    // the rig must outlive every task made from it.
    engine::DownTask::Links Links() { return {lock, pool, pool, callback, source, registry, {}}; }

    std::shared_ptr<engine::DownTask> Make(const engine::DownFileInfo& info) {
        // The task is constructed under the engine lock, the same one With takes for later calls.
        const std::lock_guard guard(lock);
        return std::make_shared<engine::DownTask>(Links(), info);
    }
    /// Runs `call` on the task under the engine lock, as the engine does.
    template <class Call>
    auto With(engine::DownTask& task, Call call) {
        // The result is returned by value and is ready before the lock is released. Do not drain
        // inside the call: a job that needs the engine lock could not finish.
        const std::lock_guard guard(lock);
        return call(task);
    }
    /// Waits until every job posted so far has run, and the jobs those
    /// posted in turn: an event reaches the task in two hops, and handling
    /// it may post reader wake-ups or a refused start's failure.
    void Drain() {
        // Each round puts a marker job behind everything posted so far and waits for it. Jobs
        // posted by those earlier jobs land behind the marker and are caught by the next round, so
        // four rounds cover a chain of four. This rests on the single worker running jobs in
        // order; with two, a marker could overtake. Calling it from a job on the pool would wait
        // forever.
        for (int hop = 0; hop < 4; ++hop) {
            // Shared with the job, because this round may end as soon as the value is set, while
            // the job is still inside set_value. A promise cannot be copied, so capturing it
            // directly would make the job move-only.
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> ran = done->get_future();
            pool.Post([done] { done->set_value(); });
            ran.wait();
        }
    }
};

// The caller picks the event type; the kind goes into the statistics object as its code, not into
// the event's own number fields, which stay 0.
inline engine::DownProtocolEventInfo HttpEvent(std::int32_t type, std::int32_t kind) {
    auto statistics = std::make_shared<engine::HttpStatistics>();
    statistics->code = kind;
    return {type, 0, 0, engine::kHttpStatisticsName, statistics};
}

// Unlike HttpEvent, the event type is fixed, and the kind is cast to the library's error code
// without a check.
inline engine::DownProtocolEventInfo P2pFailEvent(std::int32_t kind, bool httpDead = false, bool noUrls = false) {
    auto failure = std::make_shared<engine::P2PFailStatistics>();
    failure->code = static_cast<plimo_p2p::KDownErrorCode>(kind);
    failure->httpDead = httpDead;
    // The flag for missing URLs sits in this inner object, which is created even when the flag is
    // false.
    failure->statistics = std::make_shared<plimo_p2p::TDownloadStatistics>();
    failure->statistics->noUrls = noUrls;
    return {engine::DownProtocolEventInfo::kP2pFailed, 0, 0, engine::kP2pFailStatisticsName, failure};
}

}  // namespace test
