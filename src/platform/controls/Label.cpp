/*
 * Makes a TextField and switches off editing, bezel, border and background, leaving just its text.
 */
#include "platform/controls/Label.h"

namespace plat {

std::shared_ptr<TextField> makeLabel(const Rect& frame) {
    auto label = std::make_shared<TextField>(frame);
    label->setEditable(false);
    label->setBezeled(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    return label;
}

}  // namespace plat
