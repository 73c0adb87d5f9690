#include "foundation/conveniences/ScrollSwitch.h"

#include "platform/controls/ScrollView.h"

#include <memory>
#include <mutex>
#include <set>

namespace {

// Keyed by ownership rather than address, so a scroll view made where a
// disabled one was freed does not inherit its flag.
using DisabledViews = std::set<std::weak_ptr<const plat::View>, std::owner_less<>>;

DisabledViews& disabledViews() {
    static DisabledViews views;
    return views;
}

// The wheel filter is process-wide; it is installed with the first switch,
// before which no scroll view can have its wheel off.
void installWheelFilter() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        plat::ScrollView::setWheelFilter(
            [](plat::ScrollView& scrollView, const plat::Event&) { return !disableScroll(scrollView); });
    });
}

}  // namespace

void setDisableScroll(plat::ScrollView& scrollView, bool flag) {
    installWheelFilter();
    DisabledViews& views = disabledViews();
    std::erase_if(views, [](const auto& view) { return view.expired(); });
    const std::weak_ptr<const plat::View> key = scrollView.weak_from_this();
    if (key.expired()) return;
    if (flag) {
        views.insert(key);
    } else {
        views.erase(key);
    }
}

bool disableScroll(const plat::ScrollView& scrollView) { return disabledViews().contains(scrollView.weak_from_this()); }
