#pragma once

#include <memory>

/// Holds one object weakly, so that observer lists do not keep their
/// observers alive. `weakObject` gives the object, or nothing once it is
/// gone. Safe to read from any thread.
template <class T>
class WeakObject {
public:
    WeakObject() = default;
    explicit WeakObject(const std::shared_ptr<T>& object) : weakObject_(object) {}

    std::shared_ptr<T> weakObject() const { return weakObject_.lock(); }
    void setWeakObject(const std::shared_ptr<T>& object) { weakObject_ = object; }

private:
    std::weak_ptr<T> weakObject_;
};

/// A view observer of the window registry, held weakly.
template <class T>
using ViewWeakDelegate = WeakObject<T>;
/// A state-hub listener, held weakly.
template <class T>
using WeakDelegate = WeakObject<T>;
