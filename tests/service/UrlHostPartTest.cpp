/*
 * Table-driven checks of two operations on a URL's host: replaceHost rewrites it inside a request,
 * and UrlHostPart::find returns it together with the port to connect to, or nothing.
 */
#include "service/http/UrlHostPart.h"

#include <gtest/gtest.h>

TEST(UrlHostPart, ReplaceHostKeepsEverythingButTheHost) {
    const struct {
        const char* url;
        const char* newHost;
        const char* result;
    } cases[] = {
        {"http://old:8080/p?q", "new", "http://new:8080/p?q"},
        {"https://old/p", "new", "https://new/p"},
        {"HTTP://old/p#f", "10.0.0.1", "HTTP://10.0.0.1/p#f"},
        {"http://old?q=http://x", "new", "http://new?q=http://x"},
        {"http://user@old:81/x", "new", "http://user@new:81/x"},
        {"http://[::1]:80/x", "10.0.0.1", "http://10.0.0.1:80/x"},
        {"http://old/x", "fe80::1", "http://[fe80::1]/x"},
        {"adzip://old/x", "new", "adzip://old/x"},
        {"old/x", "new", "old/x"},
        {"http:///x", "new", "http:///x"},
    };
    for (const auto& c : cases) {
        plat::UrlRequest request;
        request.url = c.url;
        replaceHost(request, c.newHost);
        EXPECT_EQ(request.url, c.result) << c.url;
    }
}

TEST(UrlHostPart, FindsHostAndPort) {
    // A missing port is filled in from the scheme, 80 or 443. A port of 0, 99999 or "x" voids the
    // whole result, not just the port.
    const struct {
        const char* url;
        const char* host;  // nullptr: no host part
        int port;
    } cases[] = {
        {"http://a.test/p", "a.test", 80},
        {"https://a.test/p", "a.test", 443},
        {"https://a.test:8443", "a.test", 8443},
        {"http://[::1]:81/", "::1", 81},
        {"http://a.test:0/", nullptr, 0},
        {"http://a.test:99999/", nullptr, 0},
        {"http://a.test:x/", nullptr, 0},
        {"http://[::1]x:80/", nullptr, 0},
        {"HTTPS://A.test/", "A.test", 443},
        {"ftp://a.test/", nullptr, 0},
        {"/go?to=http://a.test/", nullptr, 0},
        {"http://", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto part = UrlHostPart::find(c.url);
        ASSERT_EQ(part.has_value(), c.host != nullptr) << c.url;
        if (!part) continue;
        EXPECT_EQ(part->host, c.host) << c.url;
        EXPECT_EQ(part->port, c.port) << c.url;
    }
}
