#pragma once

#include "engine/download/EngineLock.h"
#include "engine/download/TaskJob.h"
#include "engine/download/core/DownCallbacks.h"
#include "engine/download/core/DownFileInfo.h"
#include "engine/download/core/DownOption.h"
#include "engine/download/engine/DownTaskCallbackAdapter.h"
#include "engine/download/protocol/ProtocolFactory.h"
#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/download/stream/StreamRegistry.h"
#include "engine/download/task/DownTask.h"
#include "engine/net/url/UrlObserver.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace communicate {
class Network;
}
namespace plimo_p2p {
class CFtpManager;
}

namespace engine {

/// The face of the download engine: one download task per key, the pool all
/// engine work runs on, the protocol factory, the stream registry, and a tick
/// loop that shares the bandwidth and drives and reports the tasks every
/// second while one of them starts or downloads (a start posts it; it ends
/// with the last running task, so an idle engine never wakes). Reports reach the owner's callback as jobs on the pool, with
/// copied records, never under the engine lock.
///
/// Thread contract: every operation may be called from any thread but the
/// pool's; those that touch the task map hold the engine lock for their whole
/// run. `Init` comes before any task is made. The callback, the network and
/// the manager outlive the engine.
class DownEngine {
public:
    explicit DownEngine(DownEngineCallback& callback);
    /// Ends the tick loop, stops every task with reason 107 and joins the pool.
    virtual ~DownEngine();
    DownEngine(const DownEngine&) = delete;
    DownEngine& operator=(const DownEngine&) = delete;

    void Init(communicate::Network& network, plimo_p2p::CFtpManager& manager);
    void SetMobileP2pPolicy(std::int32_t policy);
    /// `state`: 0 no network, 1 network, 2 mobile network.
    virtual void SetNetworkState(std::int32_t state, const std::string& name);

    /// Makes the task without starting it, or reopens an existing task's stream.
    void AddDownload(const DownFileInfo& info);
    /// Makes or updates the task, applies every option and starts it; false
    /// when it could not start (the failure also comes as a state record).
    bool StartDownload(const DownFileInfo& info, const DownOption& option);
    void UpdateFileInfo(const DownFileInfo& info, bool hasUrls);
    /// False for a key without a task.
    bool UpdateDownload(const std::string& key, const DownOption& option);
    void StopDownload(const std::string& key, std::int32_t reason);
    /// The task ends once the last job or stream callback lets go of it.
    void DeleteDownload(const std::string& key);

    /// The task's reader stream with one reference for the caller, or none.
    StreamAutoPtr<NetStreamObject> MakeStream(const std::string& key);
    /// As `MakeStream`, and whether the key has a task.
    std::pair<StreamAutoPtr<NetStreamObject>, bool> FindStream(const std::string& key);
    /// A reader wrapper of a read-only stream on a finished local file; a
    /// file that cannot be opened shows in the stream's state.
    StreamAutoPtr<NetStreamObject> MakeLocalStream(const std::string& path);

    /// Whether the tick loop's job is alive (diagnostics and tests).
    bool TickLoopRunning() const;

protected:
    /// Makes the task of `info` and files it under its key, replacing an
    /// existing one; none before `Init`. Called with the engine lock held.
    virtual std::shared_ptr<DownTask> CreateTask(const DownFileInfo& info);

private:
    void OnTaskState(const std::string& key, const DownStateInfo& state);
    void OnTaskStatus(const std::string& key, const DownStatusInfo& status);
    void PostState(const std::string& key, const DownStateInfo& state);
    void PostStatus(const std::string& key, const DownStatusInfo& status);

    /// The hook of the sliced download, which spreads a sliced description
    /// over one child task per slice.
    void ExpandSlices(const DownFileInfo& parent);
    void ApplyOptions(DownTask& task, const DownOption& option, bool onStart);
    std::shared_ptr<DownTask> Find(const std::string& key) const;

    // The tick loop; all but `RunTicks` with the engine lock held.
    void PostTickLoop();
    void RunTicks();
    void AllocateSpeeds();
    void TickTasks();
    void FlushTasks();
    void CheckIdle();

    EngineLock lock_;
    DownEngineCallback& callback_;
    communicate::Network* network_ = nullptr;
    plimo_p2p::CFtpManager* manager_ = nullptr;
    DownTaskCallbackAdapter adapter_;
    std::map<std::string, std::shared_ptr<DownTask>> tasks_;
    bool tickStopped_ = true;
    StreamRegistry registry_;
    std::weak_ptr<UrlObserver> urlObserver_;  // nothing sets it: protocols skip their URL reports
    std::unique_ptr<ProtocolFactory> factory_;

    // Lets the destructor end the loop between cycles.
    mutable std::mutex loopMutex_;
    std::condition_variable loopWake_;
    int loopsRunning_ = 0;  // an ending loop may overlap the one posted after it
    bool ending_ = false;

    // At the end, so the pools are joined while everything their jobs use
    // still stands.
    TaskPool pool_{2, "DownEngine"};
    // After the engine's pool, so it is joined first: its jobs post there.
    // Stopped tasks post no more steps, so nothing reaches it once the
    // destructor has run.
    TaskPool hashPool_{2, "DownHash"};
};

}  // namespace engine
