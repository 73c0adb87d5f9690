#pragma once

namespace plat {
class ScrollView;
}

/// Turns the wheel and trackpad scrolling of one scroll view off or on;
/// scrolling from code still works, and other scroll views are unaffected.
/// The flag lives as long as the scroll view, which must be owned by a
/// shared pointer to carry it. Main thread, as views are.
void setDisableScroll(plat::ScrollView& scrollView, bool flag);
/// Whether the wheel of that scroll view is off; false when never set.
bool disableScroll(const plat::ScrollView& scrollView);
