/*
 * Passes a new frame on only to views that a runtime cast finds to implement `FrameResizing`.
 */
#include "foundation/controls/ResizeFrame.h"

#include "platform/view/View.h"

void resizeFrame(plat::View& view, const plat::Rect& rect) {
    if (auto* resizing = dynamic_cast<FrameResizing*>(&view)) resizing->resizeFrame(rect);
}
