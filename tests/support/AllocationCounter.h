#pragma once

#include <cstddef>

namespace test {

/// Counts allocations through every form of `operator new`. The program
/// that links this object gets its replacement operators, so it must be
/// a test program of its own.
///
/// `Scope::kThisThread` counts what the calling thread allocates while the
/// object lives; `Scope::kEveryThread` counts every thread's. Requests
/// smaller than `atLeast` bytes are not counted.
class CountedAllocations {
public:
    enum class Scope { kThisThread, kEveryThread };

    explicit CountedAllocations(Scope scope, std::size_t atLeast = 0);
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;

    /// Allocations counted since this object was made.
    long count() const;

private:
    const Scope scope_;
    const long start_;
};

}  // namespace test
