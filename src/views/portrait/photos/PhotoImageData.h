#pragma once

#include "views/portrait/photos/PortraitURLViewModel.h"

#include <memory>

/// A photo as the rotation files it. The view model owns the photo: once
/// the view model is gone, `model` reads as empty.
struct PhotoImageData {
    std::weak_ptr<PortraitURLViewModel> model;
};
