#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace plat {

/// A job of no arguments that keeps its closure inside itself when the
/// closure fits in `kInlineSize` bytes. std::function keeps a closure inside
/// itself only when it is trivially copyable and no larger than two
/// pointers, and allocates for any other, such as one holding a shared_ptr:
/// every task a dispatch queue starts is one. A closure that does not fit,
/// or whose move may throw, goes to the heap. Move-only; calling an empty
/// one is not allowed.
class InlineTask {
public:
    static constexpr std::size_t kInlineSize = 64;

    /// Whether a closure of type `F` is kept without allocating.
    template <typename F>
    static constexpr bool keepsInline =
        sizeof(F) <= kInlineSize && alignof(F) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<F>;

    InlineTask() noexcept = default;

    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, InlineTask> && std::is_invocable_r_v<void, std::decay_t<F>&>)
        InlineTask(F&& closure) {  // NOLINT(google-explicit-constructor): passed as a lambda, like std::function
        using Closure = std::decay_t<F>;
        if constexpr (keepsInline<Closure>) {
            ::new (static_cast<void*>(storage_)) Closure(std::forward<F>(closure));
            ops_ = &kInlineOps<Closure>;
        } else {
            ::new (static_cast<void*>(storage_)) Closure*(new Closure(std::forward<F>(closure)));
            ops_ = &kHeapOps<Closure>;
        }
    }

    InlineTask(InlineTask&& other) noexcept { takeFrom(other); }
    InlineTask& operator=(InlineTask&& other) noexcept {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }
    InlineTask(const InlineTask&) = delete;
    InlineTask& operator=(const InlineTask&) = delete;
    ~InlineTask() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    void operator()() { ops_->invoke(storage_); }

    /// Lets the closure and what it holds go now.
    void reset() noexcept {
        if (const Ops* ops = std::exchange(ops_, nullptr)) ops->destroy(storage_);
    }

private:
    struct Ops {
        void (*invoke)(void* storage);
        /// Moves the closure from one storage to another and ends it in the first.
        void (*relocate)(void* from, void* to) noexcept;
        void (*destroy)(void* storage) noexcept;
    };

    template <typename Closure>
    static constexpr Ops kInlineOps{
        [](void* storage) { (*static_cast<Closure*>(storage))(); },
        [](void* from, void* to) noexcept {
            auto* closure = static_cast<Closure*>(from);
            ::new (to) Closure(std::move(*closure));
            closure->~Closure();
        },
        [](void* storage) noexcept { static_cast<Closure*>(storage)->~Closure(); },
    };

    template <typename Closure>
    static constexpr Ops kHeapOps{
        [](void* storage) { (**static_cast<Closure**>(storage))(); },
        [](void* from, void* to) noexcept { ::new (to) Closure*(*static_cast<Closure**>(from)); },
        [](void* storage) noexcept { delete *static_cast<Closure**>(storage); },
    };

    void takeFrom(InlineTask& other) noexcept {
        if (!other.ops_) return;
        other.ops_->relocate(other.storage_, storage_);
        ops_ = std::exchange(other.ops_, nullptr);
    }

    alignas(std::max_align_t) unsigned char storage_[kInlineSize];
    const Ops* ops_ = nullptr;
};

}  // namespace plat
