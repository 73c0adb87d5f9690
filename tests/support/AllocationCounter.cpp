/*
 * Replaces the global allocation operators with versions built on malloc and free, and counts the
 * requests that come in while counting is switched on. A CountedAllocations object sets the size
 * limit and one switch when made and clears both when destroyed; its count is the running total
 * less the total at its start. The limit, the total and the every-thread switch are shared by the
 * whole process and are reset, not restored, so use one object at a time.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gEveryThread{false};
// Needs no atomic because each thread sees only its own copy. A kThisThread object must therefore
// be destroyed on the thread that made it.
thread_local bool tThisThread = false;
std::atomic<long> gAllocations{0};
std::atomic<std::size_t> gAtLeast{0};

// Counts before it calls malloc, so a request that malloc refuses is counted too.
void* counted(std::size_t size) noexcept {
    if ((tThisThread || gEveryThread.load(std::memory_order_relaxed)) &&
        size >= gAtLeast.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which countedOrThrow would take for lack of memory.
    return std::malloc(size == 0 ? 1 : size);
}

void* countedOrThrow(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every form, arrays and std::nothrow too, so that each delete meets an
// allocation of its own heap (the sanitizer build checks the pairing).
void* operator new(std::size_t size) { return countedOrThrow(size); }
void* operator new[](std::size_t size) { return countedOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
// The pairing is right: these operators own both halves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace test {

CountedAllocations::CountedAllocations(Scope scope, std::size_t atLeast)
    : scope_(scope), start_(gAllocations.load(std::memory_order_relaxed)) {
    gAtLeast = atLeast;
    if (scope_ == Scope::kThisThread) {
        tThisThread = true;
    } else {
        gEveryThread = true;
    }
}

CountedAllocations::~CountedAllocations() {
    gAtLeast = 0;
    if (scope_ == Scope::kThisThread) {
        tThisThread = false;
    } else {
        gEveryThread = false;
    }
}

long CountedAllocations::count() const { return gAllocations.load(std::memory_order_relaxed) - start_; }

}  // namespace test
