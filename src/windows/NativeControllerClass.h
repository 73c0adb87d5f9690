#pragma once

#include "windows/CommonViewController.h"

#include <memory>

/// The class side of a native controller that pages open by name (the
/// desktop lyric window, the player views): registered on
/// `plat::ClassRegistry<NativeControllerClass>` under the native name
/// followed by "Controller". Only registered classes can be reached, so a
/// name from a page cannot make an object the program did not offer.
///
/// Thread contract: main thread only.
class NativeControllerClass {
public:
    virtual ~NativeControllerClass() = default;
    /// The class's one instance, made when missing; nullptr for a class
    /// that offers no instance.
    virtual std::shared_ptr<CommonViewController> getController() { return nullptr; }
};
