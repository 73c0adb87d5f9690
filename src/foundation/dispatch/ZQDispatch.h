#pragma once

#include "foundation/dispatch/ZQBlockObj.h"
#include "foundation/dispatch/ZQQueue.h"
#include "foundation/dispatch/ZQTuple.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoopObserver.h"

#include <functional>
#include <memory>

/// Posted, with no object and no user information, each time the main run
/// loop is about to wait; observers hear it on "kKeyOfBackgroundNotifiQueue",
/// off the main thread.
inline constexpr const char* kZQDispatchNotificationRunloopSleeping = "ZQDispatch_Notification_RunloopSleeping";

/// Runs work elsewhere: on the main queue or a global queue, now or after a
/// delay; on the main queue when the main run loop is about to wait (idle
/// tasks, one per wait); or when a condition first holds. Also owns the
/// program's named shared queues.
///
/// Every operation may be called from any thread. Idle and conditional tasks
/// are picked by an observer on the main run loop, installed on the main
/// queue when the instance is made.
class ZQDispatch {
public:
    using Condition = std::function<bool()>;
    using ConditionalTask = std::shared_ptr<ZQTuple<ZQBlockObjRef, Condition>>;

    static ZQDispatch& shared();

    static void main(const ZQBlockObjRef& task);
    static void background(const ZQBlockObjRef& task);
    static void main(const ZQBlockObjRef& task, double delaySeconds);
    static void background(const ZQBlockObjRef& task, double delaySeconds);
    /// Queues the task at once; it runs on the main queue after the first
    /// wait of the main run loop that finds it at the head of the idle list.
    static void mainWhenIdle(const ZQBlockObjRef& task);

    // The task runs once, after its condition first answers true at a check:
    // before the main loop's sources (main and background) or at its waits
    // (idle). Only the head of each list is checked, so a condition that
    // stays false holds back every task behind it.
    // A condition runs while the main thread waits for it: it must be quick
    // and must never wait for the main thread itself.
    static void mainWhenPrepared(const ZQBlockObjRef& task, Condition condition);
    static void backgroundWhenPrepared(const ZQBlockObjRef& task, Condition condition);
    static void mainWhenIdleWhenPrepared(const ZQBlockObjRef& task, Condition condition);

    static std::shared_ptr<plat::DispatchQueue> getDBBackgroundQueue();
    static std::shared_ptr<plat::DispatchQueue> getAudioPlayerQueue();
    static std::shared_ptr<plat::DispatchQueue> getNetworkQueue();
    static std::shared_ptr<plat::DispatchQueue> getPlayWithPlimoQueue();
    static std::shared_ptr<plat::DispatchQueue> getBackgroundNotificationQueue();
    static std::shared_ptr<plat::DispatchQueue> getUploadQueue();

    // Steps of the main-loop observer; they run on the main thread.
    void beforeSources();
    void beforeSleep();
    /// Installs the observer on the main run loop (main thread only).
    void observer();

private:
    ZQDispatch();

    ZQQueue<ZQBlockObjRef> tasks_;
    ZQQueue<ConditionalTask> mainThreadblockAndObj_;
    ZQQueue<ConditionalTask> backgroundblockAndObj_;
    ZQQueue<ConditionalTask> mainWhenIdleThreadblockAndObj_;
    // Made on the main queue together with the observer.
    std::shared_ptr<plat::DispatchQueue> queue_;
    std::shared_ptr<plat::RunLoopObserver> observer_;
};
