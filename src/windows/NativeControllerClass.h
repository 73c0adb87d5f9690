#pragma once

#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

/// A native class whose one instance is the `Controller` that `windows`
/// keeps under `name`, made there with `frameType` when missing (or when
/// the name holds a controller of another type, which the new one replaces).
template <class Controller>
class RegisteredControllerClass final : public NativeControllerClass {
public:
    RegisteredControllerClass(WindowManager& windows, std::string name, FrameType frameType)
        : windows_(windows), name_(std::move(name)), frameType_(frameType) {}

    std::shared_ptr<CommonViewController> getController() override {
        if (auto existing = std::dynamic_pointer_cast<Controller>(windows_.getViewController(name_))) return existing;
        return std::dynamic_pointer_cast<Controller>(windows_.viewController(name_, frameType_));
    }

private:
    WindowManager& windows_;
    const std::string name_;
    const FrameType frameType_;
};

/// The instance of the native class registered as `className`, made when
/// missing; nullptr when no such class is registered or it offers none.
std::shared_ptr<CommonViewController> nativeController(std::string_view className);
