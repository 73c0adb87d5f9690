/*
 * Plays the download manager for the engine under test: its calls are written down as text, and
 * the test's scripted steps run one by one on a worker thread against the callbacks given at
 * registration. One mutex guards the call log, the file table, the script and the flags, but it is
 * released while a step runs, so that a callback may call the manager again. A step goes through
 * `Queue` into `script_` and on to `Work`, which looks its file up only when its turn comes. A
 * test needs a registration first, takes the id from `LastId`, queues steps and calls `WaitIdle`
 * before it checks results.
 */
#pragma once

#include "engine/net/common/Hex.h"
#include "engine/net/common/ThreadWrapper.h"
#include "engine/net/common/ToLower.h"
#include "engine/p2p/manager/CFtpManager.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace test {

/// Stands in for the peer-to-peer manager: records every call in order with
/// its arguments ("Name(arg,arg)"), answers from its table of registered
/// files, and on the test's script calls the files' callbacks from its own
/// thread "Download", as the real manager does. The callbacks are held
/// weakly and locked only when a scripted step runs, so a step may find the
/// protocol gone. Registering a hash that still has a live (not stopped)
/// file fails the test: the engine must never do that.
class ScriptedFtpManager final : public plimo_p2p::CFtpManager {
public:
    ScriptedFtpManager() {
        // Started in the body, when the members that `Work` uses are built.
        worker_.Start([this] { Work(); });
    }
    // Steps still queued at this point are dropped, because `Work` looks at `stopping_` before it
    // takes the next one.
    ~ScriptedFtpManager() override {
        {
            // Without the lock the worker could test the flag just before it changes, then go to
            // sleep after the notification and miss it.
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Called with `mutex_` free, since the worker must take it again to leave its wait and see
        // the flag.
        worker_.Stop();
    }

    // While this is false, `AddDownloadFile` records the call but registers no file and leaves the
    // caller's id untouched.
    void SetAddResult(bool result) {
        const std::lock_guard lock(mutex_);
        addResult_ = result;
    }
    /// What `GetStatistics` copies out; nothing makes it fail.
    void SetStatistics(std::optional<plimo_p2p::TDownloadStatistics> statistics) {
        const std::lock_guard lock(mutex_);
        statistics_ = std::move(statistics);
    }

    std::vector<std::string> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    /// The calls from the first one named `name` on (none when absent).
    std::vector<std::string> CallsFrom(const std::string& name) const {
        const std::vector<std::string> calls = Calls();
        // The bracket belongs to the match: "Start" finds "Start()" but passes over
        // "StartFile(1)".
        const auto first = std::find_if(calls.begin(), calls.end(),
                                        [&](const std::string& call) { return call.starts_with(name + "("); });
        return {first, calls.end()};
    }
    // Empties the log only; registered files, ids and queued steps stay, so a test can look at the
    // calls of one phase.
    void ClearCalls() {
        const std::lock_guard lock(mutex_);
        calls_.clear();
    }
    /// The id the latest registration got, 0 before any.
    std::int32_t LastId() const {
        // A refused registration does not move this number.
        const std::lock_guard lock(mutex_);
        return lastId_;
    }
    /// The parameters of the latest `AddDownloadFile`.
    std::optional<plimo_p2p::P2PFileParams> LastParams() const {
        const std::lock_guard lock(mutex_);
        // Entries are never taken out of `files_`, so a file that was stopped still answers here.
        if (files_.empty()) return std::nullopt;
        return files_.back().params;
    }

    // The script: each step runs on "Download" against the callback of file
    // `id`, in the order given.
    void FileInfo(std::int32_t id, std::int64_t size, std::int64_t startOffset) {
        Queue(id, [=](plimo_p2p::IDownloadFileCallback& file) { file.OnFileInfo(size, startOffset); });
    }
    // The step owns the bytes, so the caller's string may go at once. The pointer that `OnData`
    // gets is into the step's copy and holds only during that call.
    void Data(std::int32_t id, std::int64_t offset, std::string bytes) {
        Queue(id, [offset, bytes = std::move(bytes)](plimo_p2p::IDownloadFileCallback& file) {
            file.OnData(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()),
                        offset);
        });
    }
    void Fail(std::int32_t id, plimo_p2p::KDownErrorCode code, bool httpDead) {
        Queue(id, [=](plimo_p2p::IDownloadFileCallback& file) { file.OnFail(code, httpDead); });
    }
    /// `content` from `from` on in blocks of `blockSize` bytes.
    void Serve(std::int32_t id, const std::string& content, std::size_t from, std::size_t blockSize) {
        // Ten bytes from 4 on in blocks of 4 give two steps: offset 4 with 4 bytes and offset 8
        // with the last 2, as `substr` stops at the end. `blockSize` must be above 0 for the loop
        // to advance; a `from` at or past the end queues nothing.
        for (std::size_t offset = from; offset < content.size(); offset += blockSize)
            Data(id, static_cast<std::int64_t>(offset), content.substr(offset, blockSize));
    }
    /// True once every scripted step ran.
    bool WaitIdle() {
        return waitUntil([this] {
            const std::lock_guard lock(mutex_);
            // An empty queue is not enough: the last step has left it while its callback still
            // runs, and `running_` covers that time.
            return script_.empty() && !running_;
        });
    }
    /// Steps that found their file's callback gone.
    int MissedSteps() const {
        // A step for an id that was never registered counts here too, as does one that runs after
        // its file was stopped.
        const std::lock_guard lock(mutex_);
        return missed_;
    }

    // The manager-wide set-up is recorded only: the double starts no cycles
    // and needs no network.
    void SetNetwork(communicate::Network* network) override { Note("SetNetwork", network ? "network" : "none"); }
    bool Start() override {
        Note("Start");
        return true;
    }
    plimo_p2p::P2PManagerParams GetParams() const override {
        const std::lock_guard lock(mutex_);
        Record("GetParams");
        return params_;
    }
    bool SetParams(const plimo_p2p::P2PManagerParams& params) override {
        const std::lock_guard lock(mutex_);
        // Four of the values go into the log, while the whole structure is kept for `GetParams`.
        Record("SetParams", params.peerLimit, params.searchCountLimit, params.thirdValue, params.limit);
        params_ = params;
        return true;
    }
    void SetFirstByteSetting(std::int32_t value) override { Note("SetFirstByteSetting", value); }
    void SetSecondByteSetting(std::int32_t value) override { Note("SetSecondByteSetting", value); }
    void SetFirstCountSetting(std::int32_t value) override { Note("SetFirstCountSetting", value); }
    void SetSecondCountSetting(std::int32_t value) override { Note("SetSecondCountSetting", value); }
    void SetFirstLevelSetting(std::int32_t value) override { Note("SetFirstLevelSetting", value); }
    void SetSecondLevelSetting(std::int32_t value) override { Note("SetSecondLevelSetting", value); }
    void SetMode(std::int32_t mode) override { Note("SetMode", mode); }

    bool AddDownloadFile(const plimo_p2p::P2PFileParams& params, std::int32_t& id) override {
        const std::lock_guard lock(mutex_);
        // Recorded before the result is decided, so refused attempts show up in the log as well.
        Record("AddDownloadFile", HexEncode(params.hash.data(), 16), params.fileSize, params.startOffset);
        if (!addResult_) return false;
        // ADD_FAILURE marks the test as failed without leaving the function, so the second file is
        // still registered and gets an id.
        if (Live(params.hash)) ADD_FAILURE() << "a second live registration of one hash";
        // Counts up before use, so the first id is 1 and 0 keeps meaning that there was no
        // registration.
        id = ++lastId_;
        files_.push_back({id, params, params.callback, false});
        return true;
    }
    std::int32_t FindFile(const plimo_p2p::P2PFileParams& params) override {
        const std::lock_guard lock(mutex_);
        Record("FindFile", HexEncode(params.hash.data(), 16));
        // A stopped file does not count: after `StopFile` the same hash gives -1 until it is
        // registered again.
        const File* file = Live(params.hash);
        return file ? file->id : -1;
    }
    void StartFile(std::int32_t id) override { Note("StartFile", id); }
    bool StopFile(const std::string& url) override {
        const std::lock_guard lock(mutex_);
        Record("StopFile", url);
        File* file = ByUrl(url);
        if (!file) return false;
        file->stopped = true;
        // From here on, steps for this id are missed even if the protocol still lives. A step
        // already running has its own reference and is not waited for.
        file->callback.reset();
        return true;
    }
    void ClearFileRequests(const std::string& url) override { Note("ClearFileRequests", url); }
    void SetFileHttpMode(const std::string& url, std::int32_t kilobytes) override {
        Note("SetFileHttpMode", url, kilobytes);
    }
    bool GetStatistics(const std::string& url, plimo_p2p::TDownloadStatistics& statistics) override {
        const std::lock_guard lock(mutex_);
        Record("GetStatistics", url);
        // Needs both a scripted answer and a live file with this address; otherwise the caller's
        // structure is left as it was.
        if (!statistics_ || !ByUrl(url)) return false;
        statistics = *statistics_;
        return true;
    }
    void SetFileProviderFlag(std::int32_t id, std::int32_t on) override { Note("SetFileProviderFlag", id, on); }
    void SetFileFocus(std::int32_t id, bool on) override { Note("SetFileFocus", id, on); }
    void SetFileSearchFlag(std::int32_t id, std::int32_t on) override { Note("SetFileSearchFlag", id, on); }
    void SetFileRetryMode(std::int32_t id, std::int32_t on) override { Note("SetFileRetryMode", id, on); }
    void SetFileLevel(std::int32_t id, std::int32_t level) override { Note("SetFileLevel", id, level); }
    void SetFilePureP2p(std::int32_t id, std::int32_t on) override { Note("SetFilePureP2p", id, on); }
    void SetFileVip(std::int32_t id, std::int32_t on) override { Note("SetFileVip", id, on); }
    void SetFileExtraOption(std::int32_t id, std::int32_t option) override { Note("SetFileExtraOption", id, option); }
    void SetFileRate(std::int32_t id, std::int32_t rate) override { Note("SetFileRate", id, rate); }
    void SetFileQuota(std::int32_t id, Quota quota) override { Note("SetFileQuota", id, quota.first, quota.second); }
    void SetFileText(std::int32_t id, const std::string& text) override { Note("SetFileText", id, text); }
    void SetFileCallback(std::int32_t id, std::weak_ptr<engine::UrlObserver> observer) override {
        // The observer is not kept; the log only tells whether it was alive at the time of the
        // call.
        Note("SetFileCallback", id, observer.expired() ? "none" : "observer");
    }
    void SetDownloadUrls(std::int32_t id, const std::vector<std::string>& urls, const std::string& urlText) override {
        std::string list;
        // The list becomes one argument with spaces between the addresses, so "a" and "b" for id 1
        // with the text "t" are logged as "SetDownloadUrls(1,a b,t)".
        for (const std::string& url : urls) list += (list.empty() ? "" : " ") + url;
        Note("SetDownloadUrls", id, list, urlText);
    }
    void SetFileSize(std::int32_t id, std::int64_t size) override { Note("SetFileSize", id, size); }
    void SetReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) override {
        Note("SetReadRange", id, offset, length);
    }
    void AddReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) override {
        Note("AddReadRange", id, offset, length);
    }
    void RemoveReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) override {
        Note("RemoveReadRange", id, offset, length);
    }

private:
    using Step = std::function<void(plimo_p2p::IDownloadFileCallback&)>;
    // One accepted registration. It stays in the table after a stop, marked as `stopped`, and its
    // callback is a separate weak pointer that `StopFile` can drop without touching the
    // parameters.
    struct File {
        std::int32_t id;
        plimo_p2p::P2PFileParams params;
        std::weak_ptr<plimo_p2p::IDownloadFileCallback> callback;
        bool stopped;
    };

    // Appends one call to the log as text; the caller must hold `mutex_`. Arguments are streamed
    // with default formatting, so a bool appears as 1 or 0: `SetFileFocus(3, true)` becomes
    // "SetFileFocus(3,1)".
    template <class... Args>
    void Record(const std::string& name, const Args&... args) const {
        std::ostringstream call;
        call << name << "(";
        // Empty before the first argument and a comma from then on. For a call without arguments
        // the fold below expands to nothing, which leaves this variable unused.
        [[maybe_unused]] const char* separator = "";
        ((call << separator << args, separator = ","), ...);
        call << ")";
        calls_.push_back(call.str());
    }
    // Takes the lock for overrides that do nothing but record. Code that already holds `mutex_`
    // must use `Record`, because a std::mutex cannot be locked twice by one thread.
    template <class... Args>
    void Note(const std::string& name, const Args&... args) {
        const std::lock_guard lock(mutex_);
        Record(name, args...);
    }
    // The pointer is good only while `mutex_` stays held, since a later registration may move the
    // elements of `files_`. The same goes for `ById` and `ByUrl`.
    File* Live(const plimo_p2p::P2PFileParams::Hash& hash) {
        for (File& file : files_)
            if (file.params.hash == hash && !file.stopped) return &file;
        return nullptr;
    }
    // Finds stopped files too, unlike the other two lookups; their callback is empty, so the step
    // ends up as missed.
    File* ById(std::int32_t id) {
        for (File& file : files_)
            if (file.id == id) return &file;
        return nullptr;
    }
    /// Stopped files are passed over: the real manager drops them from its
    /// table in its next pass, well before a later registration is stopped.
    File* ByUrl(const std::string& url) {
        // Addresses are compared without regard to case, and the earliest registered live file
        // that matches wins.
        const std::string wanted = ToLower(url);
        for (File& file : files_) {
            if (file.stopped) continue;
            // A file registered without addresses can be reached by the empty one.
            if (file.params.urls.empty() && wanted.empty()) return &file;
            for (const std::string& own : file.params.urls)
                if (ToLower(own) == wanted) return &file;
        }
        return nullptr;
    }
    // Notifies after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    void Queue(std::int32_t id, Step step) {
        {
            const std::lock_guard lock(mutex_);
            script_.push_back({id, std::move(step)});
        }
        wake_.notify_all();
    }
    // The worker's loop. It alone takes steps, from the front and one at a time, so scripted
    // callbacks keep their order and do not overlap.
    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !script_.empty(); });
            if (stopping_) return;
            // Moved into locals first, because `pop_front` destroys the queue's element.
            auto [id, step] = std::move(script_.front());
            script_.pop_front();
            const File* file = ById(id);
            // The shared pointer keeps the protocol alive for the length of the step, even if its
            // owner lets go meanwhile.
            std::shared_ptr<plimo_p2p::IDownloadFileCallback> callback = file ? file->callback.lock() : nullptr;
            const bool missed = !callback;
            // Set under the same lock as the `pop_front` above, so `WaitIdle` cannot find an empty
            // queue and an idle worker before the step has run.
            running_ = true;
            // A callback that calls `StopFile` or another recorded method would block forever if
            // the mutex were still held here.
            lock.unlock();
            if (callback) step(*callback);
            // The last reference may be this one: the protocol goes outside the lock.
            callback.reset();
            lock.lock();
            running_ = false;
            // Counted before the lock is given up again, so a test that saw `WaitIdle` succeed
            // also sees this miss.
            if (missed) ++missed_;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    mutable std::vector<std::string> calls_;  // GetParams is const and recorded too
    std::vector<File> files_;
    std::int32_t lastId_ = 0;
    bool addResult_ = true;
    std::optional<plimo_p2p::TDownloadStatistics> statistics_;
    plimo_p2p::P2PManagerParams params_;
    std::deque<std::pair<std::int32_t, Step>> script_;
    bool running_ = false;
    bool stopping_ = false;
    int missed_ = 0;
    // Declared last and therefore destroyed first, while the mutex, the condition and the queue
    // still exist.
    common::ThreadWrapper worker_{"Download"};
};

}  // namespace test
