#pragma once

namespace plat {
class Window;
}

/// Until the main form exists: one window of the main form's size, centred,
/// showing the bundled page "placeholder.html". Closing it hides it. Made
/// once; later calls show it again.
void showPlaceholderWindow();

/// The placeholder window, or nullptr before it is shown (tests).
plat::Window* placeholderWindow();
