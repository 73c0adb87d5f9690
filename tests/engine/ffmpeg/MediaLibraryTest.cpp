/*
 * Runs the media library's set-up from six threads at once and then again after they finish; every
 * call must answer 0.
 */
#include "engine/ffmpeg/MediaLibrary.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace PlimoPlayer {
namespace {

TEST(MediaLibraryTest, SetUpMayBeCalledRepeatedlyFromSeveralThreads) {
    // Starting at -1 makes an entry no thread wrote fail the check.
    std::vector<int> results(6, -1);
    std::vector<std::thread> threads;
    for (int& result : results) threads.emplace_back([&result] { result = initMediaLibrary(); });
    for (auto& thread : threads) thread.join();
    for (const int result : results) EXPECT_EQ(result, 0);
    EXPECT_EQ(initMediaLibrary(), 0);
}

}  // namespace
}  // namespace PlimoPlayer
