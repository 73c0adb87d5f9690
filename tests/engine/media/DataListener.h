/*
 * Collects the text of messages that come with data and ignores the other callbacks. A message
 * with different codes fails the running test, but its text is kept all the same.
 */
#pragma once

#include "engine/record/Listener.h"
#include "engine/record/Report.h"

#include "support/RecordedCalls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

/// Keeps the texts that stream messages carry, which always come as a
/// `StateReport::StreamData` report.
class DataListener final : public PlimoPlayer::Listener {
public:
    void statusChanged(std::int32_t, std::int32_t, std::int32_t) override {}
    void messageChanged(std::int32_t, std::int32_t, std::int32_t, const char*) override {}
    void messageChangedWithId(std::int32_t, std::int32_t, std::int32_t, const char*) override {}
    void messageChangedWithData(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* data,
                                int length) override {
        // The inner parentheses keep the commas within the braces from splitting the macro's
        // argument.
        EXPECT_TRUE(
            (PlimoPlayer::Report{msg, ext1, ext2} == PlimoPlayer::Report::of(PlimoPlayer::StateReport::StreamData)))
            << msg << "," << ext1 << "," << ext2;
        // The length bounds the copy, so the data needs no terminating zero.
        texts_.add(std::string(data, static_cast<std::size_t>(length)));
    }
    std::vector<std::string> texts() { return texts_.snapshot(); }

private:
    RecordedCalls<std::string> texts_;
};

}  // namespace test
