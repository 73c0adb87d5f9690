#pragma once

#include "platform/value/Value.h"
#include "platform/view/Event.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace plat {

/// A link of the responder chain (view → its controller → superview … →
/// window → window delegate). The default handlers pass an event to the
/// next responder; the chain's end drops it.
///
/// Thread contract: main thread only.
class Responder : public Object {
public:
    using ActionHandler = std::function<void(const Object* sender)>;

    /// Declares that this responder answers `action`.
    void answerAction(std::string action, ActionHandler handler) { actions_[std::move(action)] = std::move(handler); }
    bool respondsToAction(const std::string& action) const { return actions_.count(action) != 0; }
    /// Runs the handler of `action`; false when this responder does not answer it.
    bool performAction(const std::string& action, const Object* sender);

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    virtual void mouseDown(const Event& e) { pass(&Responder::mouseDown, e); }
    virtual void mouseUp(const Event& e) { pass(&Responder::mouseUp, e); }
    virtual void mouseDragged(const Event& e) { pass(&Responder::mouseDragged, e); }
    virtual void rightMouseDown(const Event& e) { pass(&Responder::rightMouseDown, e); }
    virtual void rightMouseUp(const Event& e) { pass(&Responder::rightMouseUp, e); }
    virtual void rightMouseDragged(const Event& e) { pass(&Responder::rightMouseDragged, e); }
    virtual void mouseMoved(const Event& e) { pass(&Responder::mouseMoved, e); }
    virtual void mouseEntered(const Event& e) { pass(&Responder::mouseEntered, e); }
    virtual void mouseExited(const Event& e) { pass(&Responder::mouseExited, e); }
    virtual void cursorUpdate(const Event& e) { pass(&Responder::cursorUpdate, e); }
    virtual void scrollWheel(const Event& e) { pass(&Responder::scrollWheel, e); }
    virtual void swipeWithEvent(const Event& e) { pass(&Responder::swipeWithEvent, e); }
    virtual void keyDown(const Event& e) { pass(&Responder::keyDown, e); }
    virtual void keyUp(const Event& e) { pass(&Responder::keyUp, e); }

    /// Runs on each object an interface builder made, in the order made,
    /// once all of them exist and their outlets are wired.
    virtual void awakeFromNib() {}

    /// Hands `e` to the handler of its type.
    void dispatch(const Event& e);

private:
    std::map<std::string, ActionHandler, std::less<>> actions_;

    void pass(void (Responder::*handler)(const Event&), const Event& e) const {
        if (const auto next = nextResponder()) ((*next).*handler)(e);
    }
};

/// Sends `action` to `target`, or, with no target, to the first responder
/// of the key window and on along its chain. False when no one answered.
bool sendAction(const std::string& action, const std::shared_ptr<Responder>& target, const Object* sender);
/// Who would answer `action` sent with no target; nullptr when no one.
std::shared_ptr<Responder> targetForAction(const std::string& action);

}  // namespace plat
