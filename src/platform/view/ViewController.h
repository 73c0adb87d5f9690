#pragma once

#include "platform/view/Responder.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

class View;

/// Owns a view, made on first request: `loadView` (the interface named by
/// `nibName`, else a plain view) then `viewDidLoad`. Sits in the responder
/// chain between its view and the view's superview. The window tells it of
/// appearing, disappearing and layout.
///
/// Thread contract: main thread only.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    explicit ViewController(std::string nibName = {}) : nibName_(std::move(nibName)) {}
    ~ViewController() override;

    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    /// The view, without loading it.
    const std::shared_ptr<View>& viewIfLoaded() const { return view_; }
    void setView(std::shared_ptr<View> view);
    const std::string& nibName() const { return nibName_; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    virtual void viewDidLayout() {}

    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }

    std::shared_ptr<Responder> nextResponder() const override;

private:
    std::string nibName_;
    std::shared_ptr<View> view_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
};

}  // namespace plat
