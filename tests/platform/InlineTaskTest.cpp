#include "platform/dispatch/InlineTask.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace inline_task_test {
namespace {

/// Counts its live copies, moved-from ones included, so that a closure
/// copied, left undestroyed or destroyed twice shows.
class Tracked {
public:
    explicit Tracked(int& alive) : alive_(&alive) { ++*alive_; }
    Tracked(const Tracked& other) : alive_(other.alive_) { ++*alive_; }
    Tracked(Tracked&& other) noexcept : alive_(other.alive_) { ++*alive_; }
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() { --*alive_; }

private:
    int* alive_;
};

/// A closure of `Padding` bytes more than its counted part.
template <std::size_t Padding>
auto closureOf(int& alive, int& calls) {
    return [tracked = Tracked(alive), &calls, padding = std::array<char, Padding>{}] {
        (void)padding;
        ++calls;
    };
}

template <typename Size>
class InlineTaskTest : public ::testing::Test {};

// One closure kept inside the task, one too large for it.
using Sizes = ::testing::Types<std::integral_constant<std::size_t, 8>, std::integral_constant<std::size_t, 200>>;
TYPED_TEST_SUITE(InlineTaskTest, Sizes);

}  // namespace

// Moves hand the closure on, a call reaches it where it is, and reset or
// the end of the task lets it go, once.
TYPED_TEST(InlineTaskTest, KeepsOneClosureThroughMovesAndLetsItGoOnce) {
    constexpr std::size_t kPadding = TypeParam::value;
    int alive = 0;
    int calls = 0;
    {
        plat::InlineTask task(closureOf<kPadding>(alive, calls));
        EXPECT_EQ(plat::InlineTask::keepsInline<decltype(closureOf<kPadding>(alive, calls))>, kPadding == 8);
        EXPECT_EQ(alive, 1);
        plat::InlineTask moved(std::move(task));
        EXPECT_FALSE(task);  // NOLINT(bugprone-use-after-move): a moved-from task is empty
        EXPECT_EQ(alive, 1);
        moved();
        plat::InlineTask assigned(closureOf<kPadding>(alive, calls));
        EXPECT_EQ(alive, 2);
        assigned = std::move(moved);
        EXPECT_EQ(alive, 1) << "the closure assigned over is let go";
        assigned();
        EXPECT_EQ(calls, 2);
        assigned.reset();
        EXPECT_FALSE(assigned);
        EXPECT_EQ(alive, 0);

        plat::InlineTask last(closureOf<kPadding>(alive, calls));
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

// The dispatch queues hand std::function tasks and move-only closures to
// the pool through it.
TEST(InlineTask, TakesMoveOnlyClosuresAndStdFunctions) {
    int seen = 0;
    plat::InlineTask owning([value = std::make_unique<int>(7), &seen] { seen = *value; });
    plat::InlineTask taken(std::move(owning));
    taken();
    EXPECT_EQ(seen, 7);

    std::function<void()> function = [&seen] { seen = 9; };
    plat::InlineTask wrapped(function);
    wrapped();
    EXPECT_EQ(seen, 9);
}

}  // namespace inline_task_test
