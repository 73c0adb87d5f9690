#pragma once

#include "platform/view/View.h"

#include <memory>
#include <string>

namespace plat {

/// Which events make a control send its action (bit values of the event types).
enum SendOnMask : unsigned {
    kSendOnLeftMouseUp = 1u << 2,
    kSendOnLeftMouseDown = 1u << 1,
    kSendOnLeftMouseDragged = 1u << 6,
};

/// A view with a target, held weakly, and an action named by text. With no
/// target, the action walks the responder chain from the key window's first
/// responder. Presses, drags and the release arrive as separate events:
/// there is no nested tracking loop.
///
/// Thread contract: main thread only.
class Control : public View {
public:
    using View::View;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    std::shared_ptr<Responder> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<Responder>& target) { target_ = target; }
    const std::string& action() const { return action_; }
    void setAction(std::string action) { action_ = std::move(action); }
    unsigned sendActionOn() const { return sendOnMask_; }
    void setSendActionOn(unsigned mask) { sendOnMask_ = mask; }

    /// Sends the action with this control as sender; false when disabled or
    /// no one answered.
    bool sendAction();
    /// As if clicked: highlights, sends, unhighlights.
    virtual void performClick();

    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;

protected:
    /// Press handling of a kind of control; the defaults do nothing.
    virtual void trackPress(const Event& /*event*/) {}
    virtual void trackDrag(const Event& /*event*/) {}
    virtual void trackRelease(const Event& /*event*/, bool /*inside*/) {}
    bool isInside(const Event& event) const;

private:
    bool enabled_ = true;
    std::weak_ptr<Responder> target_;
    std::string action_;
    unsigned sendOnMask_ = kSendOnLeftMouseUp;
};

}  // namespace plat
