/*
 * Checks that text is accepted as a URL only when whole, and that paths are taken out of URLs in
 * decoded form, with no value for text that is no URL or whose path would contain a NUL.
 */
#include "platform/net/UrlParse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(UrlParse, WholeURLsPassAndEverythingElseFails) {
    const struct {
        std::string_view text;
        bool url;
    } cases[] = {
        {"http://img.example/a.jpg", true},
        {"https://img.example:8443/p?q=1#f", true},
        {"file:///tmp/a.mp3", true},
        {"", false},
        {"not a url", false},
        {"img.example/a.jpg", false},  // no scheme
        {"http://bad host/a.jpg", false},
        {"http://", false},
        {"http://a\0b/"sv, false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::isURL(c.text), c.url) << c.text;
}

TEST(UrlParse, FileURLPathsAreDecodedAndOtherSchemesGiveNothing) {
    EXPECT_EQ(plat::fileURLPath("file:///music/a%20b.mp3"), "/music/a b.mp3");
    EXPECT_EQ(plat::fileURLPath("file://localhost/music/%E6%AD%8C.mp3"), "/music/\xE6\xAD\x8C.mp3");
    EXPECT_EQ(plat::fileURLPath("http://host/music/a.mp3"), std::nullopt);
    EXPECT_EQ(plat::fileURLPath("/music/a.mp3"), std::nullopt);
    // Cut at the NUL, the path would name another file, /music/a, so the whole URL is turned down.
    EXPECT_EQ(plat::fileURLPath("file:///music/a%00b.mp3"), std::nullopt) << "a path never carries a NUL";
}

}  // namespace

TEST(UrlParse, PathsOfAnySchemeAreDecodedWithoutHostQueryOrFragment) {
    // An empty path becomes "/", and dot segments are resolved, so /a/../b gives /b.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"adzip://any.host/js/app.js", "/js/app.js"},
        {"adzip://h", "/"},
        {"adzip://h/a%20b.html?q=1#top", "/a b.html"},
        {"adzip://h/a/../b", "/b"},
        {"adzip://h/a%00b", std::nullopt},
        {"no url", std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(plat::urlPath(url), path) << url;
}
