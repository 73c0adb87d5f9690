/*
 * Checks that download_status_name maps sample status codes to their names and gives nothing for a
 * negative code, for 35 and 40, and for 26, 27 and 29, which lie between named codes.
 */
#include "foundation/DownloadStatusName.h"

#include <gtest/gtest.h>

TEST(DownloadStatusName, NamesOfCodes) {
    const std::pair<int, std::optional<std::string_view>> cases[] = {
        {0, "DOWN_OK"},
        {2, "DOWN_SHOULD_CHANGE_URL"},
        {15, "DOWN_DISK_FULL"},
        {25, "DOWN_CREATE_PROTOCOL_ERROR"},
        {26, std::nullopt},
        {27, std::nullopt},
        {29, std::nullopt},
        {30, "DOWN_TARGET_FILE_ALREADY_EXISTS"},
        {34, "DOWN_CANT_WRITE_TARGET_FILE"},
        {35, std::nullopt},
        {40, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(download_status_name(code), name) << code;
}
