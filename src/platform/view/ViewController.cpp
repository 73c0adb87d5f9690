/*
 * Loads a view on first use and places its controller in the responder chain. `view` runs
 * `loadView`, falls back to a plain view, then calls `viewDidLoad`, while `setView` keeps the
 * view's link to its controller in step.
 */
#include "platform/view/ViewController.h"

#include "platform/view/InterfaceBuilder.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

#include <algorithm>

namespace plat {

ViewController::~ViewController() {
    if (view_) view_->setController(nullptr);
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>());
        // Runs with `view_` already set, so calling `view` from the hook does not load again.
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) view_->setController(nullptr);
    view_ = std::move(view);
    // Needs a `std::shared_ptr` that already owns the controller, so a view cannot be set from a
    // constructor.
    if (view_) view_->setController(shared_from_this());
}

void ViewController::loadView() {
    if (nibName_.empty()) return;
    if (auto view = instantiateFromInterface<View>(nibName_, shared_from_this())) setView(std::move(view));
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this) return;
    child->removeFromParentViewController();
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
    const auto parent = parentViewController();
    if (!parent) return;
    std::erase_if(parent->children_, [&](const auto& c) { return c.get() == this; });
    parent_.reset();
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (!view_) return nullptr;
    // The view answers this controller as its next responder, so the chain goes on from the view's
    // superview; answering the view would loop.
    if (auto parent = view_->superview()) return parent;
    return view_->window();
}

}  // namespace plat
