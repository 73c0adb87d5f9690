// The proxy answering curl on a real network object's local listener from
// real cache streams: addresses, routing, ranges and the status page.
#include "ProxyHarness.h"

#include "support/Process.h"
#include "support/Wait.h"

#include <regex>
#include <sstream>

namespace {

using mvtest::Bytes;
using mvtest::Curl;
using mvtest::CurlReply;
using mvtest::TestStream;

class MVProxyServeTest : public mvtest::ProxyTest {};

// The proxy's token: the first segment of the address's path.
std::string TokenOf(const std::string& path) {
    // The search starts at 1 to step over the leading slash: in /abc/k/x it finds 4, and the three
    // characters after the first slash are the token. A path without a second slash gives an empty
    // string.
    const std::size_t end = path.find('/', 1);
    return end == std::string::npos ? std::string() : path.substr(1, end - 1);
}

TEST_F(MVProxyServeTest, AddressesAreLoopbackPathsOfTheKeyBehindTheProxysToken) {
    TestStream stream(dir_ / "a.mp4", 10);
    const mvtest::CountingFactory factory;
    const std::string abc = PathOf(Register("ABC", "mp4", factory.Over(stream)));
    const std::string token = TokenOf(abc);
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << abc;
    EXPECT_EQ(abc, "/" + token + "/k/ABC.mp4");
    // An empty extension adds no dot to the key.
    EXPECT_EQ(PathOf(Register("DEF", "", factory.Over(stream))), "/" + token + "/k/DEF");
    EXPECT_TRUE(Base().starts_with("http://127.0.0.1:"));
    // Built on the same network object, so both proxies share a listener and the token is what
    // keeps their addresses apart.
    MVProxy another(*network_);
    std::string url;
    ASSERT_TRUE(another.GetProxyUrl("ABC", "mp4", factory.Over(stream), url));
    EXPECT_NE(TokenOf(PathOf(url)), token) << "each proxy draws its own";

    // The listener the addresses lead to takes no connection from elsewhere.
    const std::string listening = test::runProcess({"ss", "-Hltn"}).output;
    // The colon and the trailing space make the match exact: ":8080 " is not found in a line for
    // port 18080 or 80801.
    const std::string port = ":" + std::to_string(Port()) + " ";
    std::istringstream lines(listening);
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(port) == std::string::npos) continue;
        ++found;
        // A listener bound to all interfaces would show a different address before the port and
        // fail here.
        EXPECT_NE(line.find("127.0.0.1" + port), std::string::npos) << line;
    }
    // Guards the loop above, which would otherwise pass without checking anything if no line
    // matched.
    EXPECT_EQ(found, 1) << listening;
}

TEST(MVProxyListenerTest, WithoutAListenerNoAddressIsMadeButTheSourceStays) {
    // The network is not started until further down, so the first GetProxyUrl has no listener
    // address to build on.
    test::FixedApp app;
    communicate::Network network(&app);
    MVProxy proxy(network);
    test::TempDir dir;
    TestStream first(dir / "first", 0);
    TestStream second(dir / "second", 1000);
    second.WriteAll(mvtest::Pattern(1000));
    const mvtest::CountingFactory firstFactory;
    const mvtest::CountingFactory secondFactory;
    // Filled beforehand to show that a failed call clears the string instead of leaving an old
    // address in it.
    std::string url = "left over";
    EXPECT_FALSE(proxy.GetProxyUrl("ABC", "mp4", firstFactory.Over(first), url));
    EXPECT_EQ(url, "");

    network.SetConfig({0, "", ""});
    network.SetAddressFamilyMode(2);
    ASSERT_TRUE(network.Start());
    // Another letter case reaches the same source and hands it the new factory.
    ASSERT_TRUE(proxy.GetProxyUrl("abc", "mp4", secondFactory.Over(second), url));
    const std::string base = "http://" + network.GetLocalServerAddr() + "/";
    ASSERT_TRUE(url.starts_with(base)) << url;
    // The address spells the key as the latest call did, while the status page below still shows
    // ABC, the spelling it was first registered with. One source answers to both.
    EXPECT_TRUE(url.ends_with("/k/abc.mp4")) << url;
    const CurlReply status = Curl("http://" + network.GetLocalServerAddr() + "/status");
    const std::string text(status.body.begin(), status.body.end());
    EXPECT_TRUE(text.starts_with("mv source count: 1\r\n\r\nmv source key: ABC\r\n")) << text;
    const CurlReply served = Curl(url);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, mvtest::Pattern(1000));
    // The 1000 bytes came from the second stream, so the second call replaced the factory. The
    // first one was never called, not even when it was registered.
    EXPECT_EQ(*firstFactory.calls, 0);
}

TEST_F(MVProxyServeTest, AFilePathKeyIsPercentEncodedAndServed) {
    TestStream stream(dir_ / "own.mp4", 1000);
    stream.WriteAll(mvtest::Pattern(1000));
    const std::string url = Register("/home/a user/vid\xC3\xA9o #1?.mp4", "", mvtest::CountingFactory{}.Over(stream));
    // The slashes stay as they are, so the key's own leading slash gives the double one after k.
    // The space, both bytes of the accented letter, the # and the ? are encoded; left bare, the
    // last two would start a fragment or a query and cut the key short.
    EXPECT_TRUE(url.ends_with("/k//home/a%20user/vid%C3%A9o%20%231%3F.mp4")) << url;
    const CurlReply served = Curl(url);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, mvtest::Pattern(1000));
}

TEST_F(MVProxyServeTest, RangesOfAThousandByteSource) {
    TestStream stream(dir_ / "v.mp4", 1000);
    const Bytes bytes = mvtest::Pattern(1000);
    stream.WriteAll(bytes);
    const std::string url = Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream));
    // One request and its expected answer. The target is separate from the arguments so that a
    // case can add a query, and from and length describe the part of the source that the body must
    // equal.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string target;
        int status;
        std::string contentRange;  // empty: none
        std::int64_t from;
        std::int64_t length;
    };
    // Ends are inclusive, so 100-199 is 100 bytes and 10-20 is 11. An end past the size is cut to
    // 999, while a start at the size has nothing to send and gets 416. A Range the proxy does not
    // act on is ignored, not refused: the answer is 200 with all 1000 bytes.
    const Case cases[] = {
        {"no range", {}, url, 200, "", 0, 1000},
        {"open end", {"-r", "100-"}, url, 206, "bytes 100-999/1000", 100, 900},
        {"closed", {"-r", "100-199"}, url, 206, "bytes 100-199/1000", 100, 100},
        {"end past the size is cut", {"-r", "900-5000"}, url, 206, "bytes 900-999/1000", 900, 100},
        {"start at the size", {"-r", "1000-"}, url, 416, "bytes */1000", 0, 0},
        {"suffix: the whole file", {"-r", "-500"}, url, 200, "", 0, 1000},
        {"end below start: the whole file", {"-H", "Range: bytes=200-100"}, url, 200, "", 0, 1000},
        {"name and unit in any case", {"-H", "rANGE: BYTES=100-199"}, url, 206, "bytes 100-199/1000", 100, 100},
        {"overflow: no range", {"-H", "Range: bytes=99999999999999999999-"}, url, 200, "", 0, 1000},
        {"other units: no range", {"-H", "Range: items=1-2"}, url, 200, "", 0, 1000},
        {"spaces around the numbers", {"-H", "Range: bytes= 10 - 20"}, url, 206, "bytes 10-20/1000", 10, 11},
        {"two ranges: the whole file", {"-H", "Range: bytes=0-9,20-29"}, url, 200, "", 0, 1000},
        {"query reaches the source", {"-r", "0-9"}, url + "?t=1", 206, "bytes 0-9/1000", 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurlReply reply = Curl(c.target, c.args);
        EXPECT_EQ(reply.exit, 0);
        EXPECT_EQ(reply.status, c.status);
        // A missing field is read as empty, which lets the 200 cases check that no Content-Range
        // is sent.
        EXPECT_EQ(reply.Field("content-range").value_or(""), c.contentRange);
        EXPECT_EQ(reply.Field("content-length"), std::to_string(c.length));
        EXPECT_EQ(reply.Field("connection"), "close");
        EXPECT_EQ(reply.body, mvtest::Slice(bytes, c.from, c.length));
        // The refusal has no body, so the fields that describe one are not checked for it.
        if (c.status == 416) continue;
        EXPECT_EQ(reply.Field("content-type"), "application/octet-stream");
        EXPECT_EQ(reply.Field("accept-range"), "bytes");
        // The writer puts its own fields first; the proxy's keep their order.
        std::vector<std::string> own;
        // Picks out the proxy's fields in the order they arrived and skips the writer's, such as
        // content-length and connection, whose places are not part of this check.
        for (const std::string& name : reply.Names())
            if (name == "content-range" || name == "content-type" || name == "accept-range") own.push_back(name);
        std::vector<std::string> expected = {"content-type", "accept-range"};
        // A partial answer puts content-range before the other two; a whole one has just those
        // two.
        if (!c.contentRange.empty()) expected.insert(expected.begin(), "content-range");
        EXPECT_EQ(own, expected);
    }
}

TEST_F(MVProxyServeTest, OnlyRegisteredPathsAndTheExactStatusPageAreTaken) {
    TestStream stream(dir_ / "v.mp4", 10);
    stream.WriteAll(mvtest::Pattern(10));
    const std::string path = PathOf(Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream)));
    const std::string token = "/" + TokenOf(path);
    // Without the token, or with another one, the key leads nowhere.
    const std::string elsewhere = "/" + std::string(32, '0');
    // Each target is one step away from a valid one: another key, a longer extension, a capital K,
    // no token, a wrong token. The status page in turn must not be found behind the token, with a
    // trailing slash or with a query.
    for (const std::string& target :
         {token + "/k/ABD.mp4", token + "/k/ABC.mp4x", token + "/K/ABC.mp4", std::string("/k/ABC.mp4"),
          elsewhere + "/k/ABC.mp4", token + "/status", std::string("/status/"), std::string("/status?x=1")}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Curl(Base() + target).status, 404);
    }
    // An absolute target is none of the proxy's, whatever it names.
    const CurlReply absolute = Curl(Base() + "/", {"--request-target", "http://127.0.0.1" + path});
    EXPECT_EQ(absolute.status, 404);
    // The real path still answers, so the refusals above come from the targets and not from a
    // proxy that serves nothing.
    EXPECT_EQ(Curl(Base() + path).status, 200);
}

TEST_F(MVProxyServeTest, TheStatusPageAnswersOnlyTheListenersOwnHost) {
    const std::string own = network_->GetLocalServerAddr();
    // Keeps the colon, so it can be appended directly to another host name.
    const std::string port = own.substr(own.find(':'));
    struct Case {
        std::string host;
        int status;
    };
    // A page whose name was made to lead here still sends its own name.
    for (const Case& each : {Case{own, 200}, Case{"attacker.invalid" + port, 404}, Case{"localhost" + port, 404},
                             Case{"127.0.0.1", 404}, Case{"", 404}}) {
        SCOPED_TRACE(each.host);
        EXPECT_EQ(Curl(Base() + "/status", {"-H", "Host: " + each.host}).status, each.status);
    }
}

TEST_F(MVProxyServeTest, TheStatusPageListsEverySource) {
    const CurlReply empty = Curl(Base() + "/status");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(std::string(empty.body.begin(), empty.body.end()), "mv source count: 0");
    EXPECT_EQ(empty.Field("content-type"), "text/plain");
    EXPECT_EQ(empty.Field("connection"), "close");
    // The length of the text above, "mv source count: 0".
    EXPECT_EQ(empty.Field("content-length"), "18");

    TestStream stream(dir_ / "v.mp4", 1000);
    stream.WriteAll(mvtest::Pattern(1000));
    // Registered before K1 but listed after it below, so the page does not follow the order of
    // registration.
    const std::string url = Register("K2", "mp4", mvtest::CountingFactory{}.Over(stream));
    Register("K1", "", mvtest::CountingFactory{}.Over(stream));
    // Requesting K2 is what makes the two entries differ: it then shows a total of 1000, while K1,
    // which nobody has asked for, shows 0 although it reads the same stream.
    ASSERT_EQ(Curl(url).status, 200);
    const CurlReply listed = Curl(Base() + "/status");
    EXPECT_EQ(
        std::string(listed.body.begin(), listed.body.end()),
        "mv source count: 2"
        "\r\n\r\nmv source key: K1\r\nstatus:  1    size:       0/       0 \r\nrequest count 0\r\nurl: \r\npath: "
        "\r\n\r\nmv source key: K2\r\nstatus:  1    size:       0/    1000 \r\nrequest count 0\r\nurl: \r\npath: ");
}

TEST_F(MVProxyServeTest, RequestHeadersCarryTheUserAgentAndTheNetworksSuffix) {
    // Without a list to fill the call reports failure instead of writing through the null pointer.
    EXPECT_FALSE(proxy_->AddRequestHeaders(nullptr));
    communicate::HeaderList headers;
    EXPECT_TRUE(proxy_->AddRequestHeaders(&headers));
    // The call succeeds even when it adds nothing, so a true result does not mean that a header is
    // there.
    EXPECT_TRUE(headers.empty()) << "no user agent set yet";
    proxy_->SetUserAgent("Mac-MVProxy");
    EXPECT_TRUE(proxy_->AddRequestHeaders(&headers));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].first, "User-Agent");
    // The suffix is appended without a separator and brings its own dash, as the -wifi checked
    // below shows.
    EXPECT_EQ(headers[0].second, "Mac-MVProxy" + network_->GetUserAgentSuffix());
    EXPECT_TRUE(headers[0].second.starts_with("Mac-MVProxy-wifi")) << headers[0].second;
}

}  // namespace
