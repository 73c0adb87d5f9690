/*
 * Maps a start-up phase to the task operation that belongs to it, so a caller can run any phase
 * through one call.
 */
#include "shell/StartInitTaskInterface.h"

void StartInitTaskInterface::run(StartInitPhase phase) {
    // There is no default case, so a compiler can warn when a new phase lacks one. A phase the
    // task does not implement runs an empty body.
    switch (phase) {
        case StartInitPhase::FinishLaunching: return finishLaunchingInit();
        case StartInitPhase::PrepareBeforeStart: return prepareBeforeStartInit();
        case StartInitPhase::BeforeStart: return beforeStartInit();
        case StartInitPhase::BeforeStartInBackground: return beforeStartInitInBackground();
        case StartInitPhase::PrepareAfterStart: return prepareAfterStartInit();
        case StartInitPhase::PrepareAfterStartInBackground: return prepareAfterStartInitInBackground();
        case StartInitPhase::AfterStart: return afterStartInit();
        case StartInitPhase::AfterStartWhenBeforeWaiting: return afterStartInitWhenBeforeWaiting();
        case StartInitPhase::AfterStartInBackground: return afterStartInitInBackground();
    }
}
