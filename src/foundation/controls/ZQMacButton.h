#pragma once

#include "platform/controls/Button.h"

#include <memory>

class ZQMacButton;

/// What an interface file may name to hear that one of its buttons was
/// loaded.
class ZQNSObjectNibInterface {
public:
    virtual ~ZQNSObjectNibInterface() = default;
    virtual void zqAwakeFromNibCallback(ZQMacButton& /*button*/) {}
};

/// The common base of the icon buttons: after it has been loaded from an
/// interface file, it calls back the object the file named.
///
/// Thread contract: main thread only.
class ZQMacButton : public plat::Button {
public:
    using plat::Button::Button;

    /// Held weakly: the callback's object belongs to whoever loaded the file.
    std::weak_ptr<ZQNSObjectNibInterface> zqNibInterface;

    void awakeFromNib() override;
    std::string className() const override { return "ZQMacButton"; }
};
