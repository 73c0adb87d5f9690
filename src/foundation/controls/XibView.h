#pragma once

#include "platform/view/InterfaceBuilder.h"
#include "platform/view/View.h"

#include <memory>

class XibView;

/// What an `XibView` tells its delegate; every operation is optional.
class XibViewDelegate {
public:
    virtual ~XibViewDelegate() = default;
    /// A press and release inside the view.
    virtual void viewDidClicked(XibView& /*view*/) {}
};

/// A view made from the interface named after its class, that reports
/// clicks to its delegate. Subclasses name their interface in
/// `kInterfaceName` (their class name) and are made with `createView<T>()`.
///
/// Thread contract: main thread only.
class XibView : public plat::View {
public:
    static constexpr const char* kInterfaceName = "XibView";

    using View::View;

    /// The first top-level object of `T`'s interface that is a `T` (or a
    /// subclass), made without an owner and awoken; nothing when no
    /// interface is registered under that name or it holds no such object.
    template <class T = XibView>
    static std::shared_ptr<T> createView() {
        return plat::instantiateFromInterface<T>(T::kInterfaceName);
    }

    std::shared_ptr<XibViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<XibViewDelegate>& delegate) { delegate_ = delegate; }

    /// Tells the delegate of a release inside the bounds; nothing goes on
    /// up the responder chain.
    void mouseUp(const plat::Event& event) override;
    std::string className() const override { return kInterfaceName; }

private:
    std::weak_ptr<XibViewDelegate> delegate_;
};
