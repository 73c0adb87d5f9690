#pragma once

#include <memory>
#include <string>

namespace plat {

/// A pointer shape, kept in a `std::shared_ptr`. Headless, setting one
/// only records it as current.
///
/// Thread contract: main thread only.
class Cursor : public std::enable_shared_from_this<Cursor> {
public:
    explicit Cursor(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    static std::shared_ptr<Cursor> arrow();
    static std::shared_ptr<Cursor> pointingHand();
    static std::shared_ptr<Cursor> iBeam();
    static std::shared_ptr<Cursor> resizeLeftRight();

    /// Makes this the current cursor.
    void set();
    /// Makes this current, keeping the previous one to return to.
    void push();
    /// Returns to the cursor before the last push; the arrow when none.
    static void pop();
    static std::shared_ptr<Cursor> current();

    /// With true the pointer disappears until it next moves over one of the
    /// application's windows, which shows it again (a blank cursor stands
    /// in on the desktop; headless only the flag changes).
    static void setHiddenUntilMouseMoves(bool hidden);
    static bool isHiddenUntilMouseMoves();

private:
    std::string name_;
};

}  // namespace plat
