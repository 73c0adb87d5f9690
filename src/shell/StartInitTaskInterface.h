#pragma once

#include <bitset>
#include <cstddef>
#include <type_traits>

/// The phases of start-up, in the order of the task interface.
enum class StartInitPhase : std::size_t {
    FinishLaunching,
    PrepareBeforeStart,
    BeforeStart,
    BeforeStartInBackground,
    PrepareAfterStart,
    PrepareAfterStartInBackground,
    AfterStart,
    AfterStartWhenBeforeWaiting,
    AfterStartInBackground,
};
inline constexpr std::size_t kStartInitPhaseCount = 9;
using StartInitPhases = std::bitset<kStartInitPhaseCount>;

/// A piece of start-up work. A task takes part in each phase whose operation
/// it implements; the rest keep their empty bodies. Tasks derive from
/// `StartInitTask<Task>`, which finds out which operations they implement.
///
/// Threads: each operation runs on the thread its phase runs on (see
/// `StartInitTaskManager`).
class StartInitTaskInterface {
public:
    virtual ~StartInitTaskInterface() = default;

    virtual StartInitPhases implementedPhases() const = 0;
    /// Runs the operation of `phase`.
    void run(StartInitPhase phase);

    virtual void finishLaunchingInit() {}
    virtual void prepareBeforeStartInit() {}
    virtual void beforeStartInit() {}
    virtual void beforeStartInitInBackground() {}
    virtual void prepareAfterStartInit() {}
    virtual void prepareAfterStartInitInBackground() {}
    virtual void afterStartInit() {}
    virtual void afterStartInitWhenBeforeWaiting() {}
    virtual void afterStartInitInBackground() {}
};

/// The base of a task: an operation counts as implemented when `Task`
/// overrides it (publicly).
template <class Task>
class StartInitTask : public StartInitTaskInterface {
public:
    StartInitPhases implementedPhases() const final {
        using Base = StartInitTaskInterface;
        using Operation = void (Base::*)();
        StartInitPhases phases;
        phases[0] = !std::is_same_v<decltype(&Task::finishLaunchingInit), Operation>;
        phases[1] = !std::is_same_v<decltype(&Task::prepareBeforeStartInit), Operation>;
        phases[2] = !std::is_same_v<decltype(&Task::beforeStartInit), Operation>;
        phases[3] = !std::is_same_v<decltype(&Task::beforeStartInitInBackground), Operation>;
        phases[4] = !std::is_same_v<decltype(&Task::prepareAfterStartInit), Operation>;
        phases[5] = !std::is_same_v<decltype(&Task::prepareAfterStartInitInBackground), Operation>;
        phases[6] = !std::is_same_v<decltype(&Task::afterStartInit), Operation>;
        phases[7] = !std::is_same_v<decltype(&Task::afterStartInitWhenBeforeWaiting), Operation>;
        phases[8] = !std::is_same_v<decltype(&Task::afterStartInitInBackground), Operation>;
        return phases;
    }
};
