/*
 * Lets a layer's "hidden" change proceed and answers none for other keys.
 */
#include "views/portrait/TransparentView.h"

plat::ActionAnswer TransparentView::actionForLayer(plat::Layer& /*layer*/, const std::string& key) {
    return key == "hidden" ? plat::ActionAnswer::proceed() : plat::ActionAnswer::none();
}
