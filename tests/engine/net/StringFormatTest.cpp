#include "engine/net/common/StringFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(StringFormatTest, FormatsAtEveryLength) {
    EXPECT_EQ(common::StringFormat("%s:%d-%03x", "slice", 7, 10), "slice:7-00a");
    EXPECT_EQ(common::StringFormat("%s", ""), "");
    // Around the first buffer's size: 4095 fits once, 4096 needs the second pass.
    for (const std::size_t length : {4095u, 4096u, 4097u, 100'000u}) {
        const std::string text(length, 'q');
        const std::string formatted = common::StringFormat("%s!", text.c_str());
        EXPECT_EQ(formatted.size(), length + 1) << length;
        EXPECT_EQ(formatted, text + "!") << length;
    }
}

}  // namespace
