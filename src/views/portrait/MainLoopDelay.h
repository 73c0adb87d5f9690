#pragma once

#include <functional>

/// Runs `task` once on the main run loop `seconds` from now, by the run
/// loop's own clock, in the default mode. Main thread only.
void afterOnMainLoop(double seconds, std::function<void()> task);
