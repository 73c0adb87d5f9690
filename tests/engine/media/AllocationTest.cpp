#include "engine/core/Allocation.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <limits>
#include <memory>
#include <new>

namespace PlimoPlayer {
namespace {

TEST(AllocationTest, RoundsUpToFourAndAddsEight) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 8},
        {1, 12},
        {3, 12},
        {4, 12},
        {5, 16},
        {13, 24},
        {16, 24},
        {4096, 4104},
        {kMax - 11, kMax - 3},  // the largest request that still rounds
        {kMax - 10, kMax},      // larger ones saturate, so the system refuses them
        {kMax, kMax},
    };
    for (const auto& [request, expected] : cases) EXPECT_EQ(allocationSize(request), expected) << request;
}

// 17 bytes fit a 24-byte block; 28 need a larger one, so the block's usable
// size shows which request reached the system allocator.
TEST(AllocationTest, ProgramAllocationsFollowTheRule) {
    const std::unique_ptr<char[]> array(new char[17]);
    EXPECT_GE(malloc_usable_size(array.get()), allocationSize(17));
    struct Seventeen {
        char bytes[17];
    };
    const std::unique_ptr<Seventeen> object(new Seventeen);
    EXPECT_GE(malloc_usable_size(object.get()), allocationSize(17));
    // The no-throw forms are the standard library's, which call the replacement.
    const std::unique_ptr<Seventeen> quiet(new (std::nothrow) Seventeen);
    EXPECT_GE(malloc_usable_size(quiet.get()), allocationSize(17));
}

TEST(AllocationTest, RefusedRequestThrowsInsteadOfReturningNull) {
    volatile std::size_t huge = std::numeric_limits<std::size_t>::max() - 4;  // hidden from the compiler's size check
    EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
    EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
}

}  // namespace
}  // namespace PlimoPlayer
