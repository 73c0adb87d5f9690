/*
 * Pages a wide document view inside its scroll view. The remembered offset moves by one page
 * width, taken from the nearest scroll view among the ancestors, and the document's bounds origin
 * is then animated to it.
 */
#include "lyrics/search/LyricContainerView.h"

#include "platform/controls/ScrollView.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"

#include <memory>

std::shared_ptr<plat::ScrollView> LyricContainerView::enclosingScrollView() const {
    for (auto view = superview(); view; view = view->superview()) {
        if (auto scrollView = std::dynamic_pointer_cast<plat::ScrollView>(view)) return scrollView;
    }
    return nullptr;
}

double LyricContainerView::pageWidth() const {
    const auto scrollView = enclosingScrollView();
    return scrollView ? scrollView->frame().width() : 0;
}

void LyricContainerView::next() {
    const double page = pageWidth();
    // With three pages of 288 the bounds are 864 wide: a step is allowed at offsets 0 and 288 and
    // refused at 576, the last page.
    if (offsetX_ >= bounds().width() - page) return;
    offsetX_ += page;
    scrollToXPosition(static_cast<float>(offsetX_));
}

void LyricContainerView::previous() {
    if (offsetX_ <= 0) return;
    offsetX_ -= pageWidth();
    scrollToXPosition(static_cast<float>(offsetX_));
}

void LyricContainerView::scrollToXPosition(float x) {
    const auto scrollView = enclosingScrollView();
    const auto document = scrollView ? scrollView->documentView() : nullptr;
    if (!document) return;
    plat::AnimationContext::runAnimationGroup([&](plat::AnimationContext& context) {
        context.setDuration(kScrollSeconds);
        // Only x changes; the current y is passed back in.
        plat::animator(document).setBoundsOrigin({x, document->bounds().origin.y});
    });
}
