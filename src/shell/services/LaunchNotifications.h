#pragma once

/// Posted by the main form when the main page is first asked to load, and
/// when the main window's view is first shown; the application delegate
/// runs the start-up phases that wait for them.
inline constexpr const char* kFrameIsReady = "kFrameIsReady";
inline constexpr const char* kHomePageIsReady = "kHomePageIsReady";
