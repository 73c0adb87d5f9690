/*
 * Keeps one process-wide cursor state and passes each change on to the window system when there is
 * one. Each standard shape is made on first use and shared from then on. Pushing and popping both
 * end in `set()`, which records the shape before handing its name on, so the record holds headless
 * too.
 */
#include "platform/view/Cursor.h"

#include "platform/view/WindowSystem.h"

#include <vector>

namespace plat {

namespace {

struct CursorState {
    std::shared_ptr<Cursor> current = Cursor::arrow();
    std::vector<std::shared_ptr<Cursor>> pushed;
    bool hiddenUntilMoved = false;
};

CursorState& cursorState() {
    static CursorState s;
    return s;
}

std::shared_ptr<Cursor> named(const char* name) { return std::make_shared<Cursor>(name); }

}  // namespace

std::shared_ptr<Cursor> Cursor::arrow() {
    static const auto cursor = named("arrow");
    return cursor;
}

std::shared_ptr<Cursor> Cursor::pointingHand() {
    static const auto cursor = named("pointingHand");
    return cursor;
}

std::shared_ptr<Cursor> Cursor::iBeam() {
    static const auto cursor = named("iBeam");
    return cursor;
}

std::shared_ptr<Cursor> Cursor::resizeLeftRight() {
    static const auto cursor = named("resizeLeftRight");
    return cursor;
}

void Cursor::set() {
    // Needs a `shared_ptr` to own this cursor already; on a plain local object `shared_from_this`
    // throws.
    cursorState().current = shared_from_this();
    if (auto* system = WindowSystem::current()) system->setCursor(name_);
}

void Cursor::push() {
    // Saved first, because `set()` overwrites the current cursor.
    cursorState().pushed.push_back(cursorState().current);
    set();
}

void Cursor::pop() {
    auto& s = cursorState();
    // Copied before `pop_back` drops the stack's reference.
    const auto back = s.pushed.empty() ? arrow() : s.pushed.back();
    if (!s.pushed.empty()) s.pushed.pop_back();
    back->set();
}

std::shared_ptr<Cursor> Cursor::current() { return cursorState().current; }

void Cursor::setHiddenUntilMouseMoves(bool hidden) {
    auto& s = cursorState();
    if (s.hiddenUntilMoved == hidden) return;
    s.hiddenUntilMoved = hidden;
    if (auto* system = WindowSystem::current()) system->setCursorHidden(hidden);
}

bool Cursor::isHiddenUntilMouseMoves() { return cursorState().hiddenUntilMoved; }

}  // namespace plat
