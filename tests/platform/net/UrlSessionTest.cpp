/*
 * Drives UrlSession end to end against a Python server run as a child process, and against ports
 * that refuse or stay silent. run() and downloadInto() turn the asynchronous calls into blocking
 * ones through a promise that the completion fulfils, and record whether it ran on the session's
 * delegate queue. A Server has to outlive the requests sent to its port. The proxy and certificate
 * tests set their environment variables before creating the session concerned.
 */
#include "platform/files/AtomicFile.h"
#include "platform/net/UrlError.h"
#include "platform/net/UrlSession.h"

#include "support/ChildProcess.h"
#include "support/HttpsFolderServer.h"
#include "support/ScopedEnv.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Holds copies of what the completion was given, so it can be examined after the handler has
// returned.
struct Result {
    std::string body;
    std::optional<plat::UrlResponse> response;
    std::optional<plat::Error> error;
    bool onDelegateQueue = false;
};

// Runs one request and waits for its completion, which must come.
Result run(plat::UrlSession& session, const plat::UrlRequest& request) {
    // Shared because a promise cannot be copied along with a handler, and because a completion
    // that comes after the wait was given up still needs a live promise to fulfil.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    const auto queue = session.delegateQueue();
    session.dataTask(request, [promise, queue](const plat::Bytes& data, const auto& response, const auto& error) {
        // The current queue has to be read here, inside the handler; after the wait it would be
        // that of the test's own thread.
        promise->set_value(
            Result{std::string(data.begin(), data.end()), response, error, plat::DispatchQueue::current() == queue});
    });
    // Shorter than the 60 that get() sets by default, so such a request that hangs is reported
    // here and not as a time-out error. Tests that expect a time-out set a smaller interval.
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "no completion for " << request.url;
        return {};
    }
    return future.get();
}

// Makes a new session for each call, so it suits only tests that need no session settings and no
// connection kept from an earlier request.
Result get(const std::string& url, double timeout = 60) {
    plat::UrlSession session;
    plat::UrlRequest request;
    request.url = url;
    request.timeoutInterval = timeout;
    return run(session, request);
}

// Gives 0 for success, which lets a table list expected successes and failures in one column.
std::int64_t errorCode(const Result& result) { return result.error ? result.error->code() : 0; }

// The test server, over TLS when given a certificate and key.
class Server {
public:
    // Blocks until the child prints its first line, which holds the port it listens on, so a URL
    // can be built as soon as the constructor returns. If no line comes the port stays 0, which
    // several tests check before going on.
    explicit Server(std::vector<std::string> tls = {}) : process_(arguments(std::move(tls))) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }
    // The scheme changes only the text; whether the server speaks TLS was settled by the
    // constructor's arguments.
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

private:
    // Static because it runs while process_ is being initialised, before the object is complete.
    // The certificate and key follow the script as plain arguments, in the order given.
    static std::vector<std::string> arguments(std::vector<std::string> tls) {
        std::vector<std::string> argv{"/usr/bin/python3",
                                      std::string(PLATFORM_TEST_DIR) + "/net/url_session_server.py"};
        argv.insert(argv.end(), tls.begin(), tls.end());
        return argv;
    }
    test::ChildProcess process_;
    int port_ = 0;
};

}  // namespace

TEST(UrlSession, StatusCodesAreAnswersWithTheirBodies) {
    Server server;
    ASSERT_NE(server.port(), 0);
    // A 404 or 500 is still a completed exchange, so it arrives as a response with its body;
    // errors are kept for transport failures.
    for (const int status : {200, 404, 500, 503}) {
        const Result result = get(server.url("/status/" + std::to_string(status)));
        ASSERT_FALSE(result.error) << status;
        EXPECT_EQ(result.response->statusCode, status);
        EXPECT_EQ(result.body, "status " + std::to_string(status));
        EXPECT_EQ(result.response->expectedContentLength, static_cast<std::int64_t>(result.body.size()));
        EXPECT_TRUE(result.onDelegateQueue);
    }
}

TEST(UrlSession, CallersHostFieldReplacesTheOneFromTheUrl) {
    Server server;
    plat::UrlSession session;
    plat::UrlRequest request;
    request.url = server.url("/host");
    // Without a field from the caller the host carries the port, as it is not the default one for
    // http.
    EXPECT_EQ(run(session, request).body, "127.0.0.1:" + std::to_string(server.port()));
    // The name is in lower case and must still count as the host field; its value arrives as
    // given, with no port added.
    request.setValue("ack.example.test", "host");
    EXPECT_EQ(run(session, request).body, "ack.example.test");
}

TEST(UrlSession, PostSendsTheBodyAndCompletesOnTheGivenQueue) {
    Server server;
    const auto queue = plat::DispatchQueue::serial("test.delegate");
    plat::UrlSession session(queue);
    plat::UrlRequest request;
    request.url = server.url("/echo");
    request.method = "POST";
    const std::string large(5000, 'b');  // past the size where libcurl would wait for "100 Continue"
    request.setBody("a=1&" + large);
    const Result result = run(session, request);
    ASSERT_FALSE(result.error);
    // The echo starts with the method, so a body sent under another method would show up here.
    EXPECT_EQ(result.body, "POST\na=1&" + large);
    EXPECT_TRUE(result.onDelegateQueue);
}

TEST(UrlSession, RedirectsAreFollowedUpToTen) {
    Server server;
    // The number counts the hops left: /redirect/10 reaches /redirect/0 after ten, the most
    // allowed, and /redirect/11 would need one more. The response reports the last URL, not the
    // one asked for.
    const Result followed = get(server.url("/redirect/10"));
    ASSERT_FALSE(followed.error);
    EXPECT_EQ(followed.body, "landed");
    EXPECT_EQ(followed.response->url, server.url("/redirect/0"));
    EXPECT_EQ(errorCode(get(server.url("/redirect/11"))), plat::kUrlErrorHTTPTooManyRedirects);
}

TEST(UrlSession, TransportFailuresMapToUrlErrors) {
    Server server;
    // A request to this port gets no answer, so only the request's own interval of 0.3 can end it.
    const test::SilentListener silent;
    // A file URL must fail both when asked for directly and when a server redirects to it;
    // otherwise a remote answer could make the session read local files.
    const struct {
        std::string url;
        double timeout;
        std::int64_t code;
    } cases[] = {
        {test::loopbackUrl(test::closedPort(), "x"), 10, plat::kUrlErrorCannotConnectToHost},
        {"http://no-such-host.invalid/x", 10, plat::kUrlErrorCannotFindHost},
        {test::loopbackUrl(silent.port(), "x"), 0.3, plat::kUrlErrorTimedOut},
        {"file:///etc/passwd", 10, plat::kUrlErrorUnsupportedURL},
        {server.url("/redirect-file"), 10, plat::kUrlErrorUnsupportedURL},
        {"gopher://127.0.0.1/", 10, plat::kUrlErrorUnsupportedURL},
    };
    for (const auto& c : cases) {
        const Result result = get(c.url, c.timeout);
        ASSERT_TRUE(result.error) << c.url;
        EXPECT_EQ(result.error->domain(), plat::kUrlErrorDomain);
        EXPECT_EQ(result.error->code(), c.code) << c.url;
        // This holds for /redirect-file as well, where the server did answer before the request
        // failed: a completion with an error carries neither a response nor part of a body.
        EXPECT_FALSE(result.response) << c.url;
        EXPECT_TRUE(result.body.empty()) << c.url;
        EXPECT_TRUE(result.onDelegateQueue);
    }
    EXPECT_EQ(get(test::loopbackUrl(silent.port(), "x"), 0.3).error->localizedDescription(), "The request timed out.");
}

TEST(UrlSession, BodiesOverTheCapFail) {
    Server server;
    plat::UrlSession session;
    // The cap is inclusive: 1000 bytes pass and 1001 fail. The /stream paths announce no length,
    // so there the cap has to be applied to the bytes as they arrive, not to a header.
    session.setMaxBodyBytes(1000);
    plat::UrlRequest request;
    for (const auto& [path, code] :
         {std::pair{"/bytes/1000", std::int64_t{0}},
          std::pair{"/bytes/1001", std::int64_t{plat::kUrlErrorDataLengthExceedsMaximum}},
          std::pair{"/stream/1000", std::int64_t{0}},
          std::pair{"/stream/70000", std::int64_t{plat::kUrlErrorDataLengthExceedsMaximum}}}) {
        request.url = server.url(path);
        const Result result = run(session, request);
        EXPECT_EQ(errorCode(result), code) << path;
        // A success must bring the whole body; one silently cut at the cap would be wrong for a
        // shorter cap but looks the same here, so the failing paths matter too.
        if (!result.error) {
            EXPECT_EQ(result.body.size(), 1000u);
        }
    }
}

TEST(UrlSession, ProxyComesFromTheEnvironment) {
    // The ordinary test server plays the proxy. The .invalid name resolves nowhere, so an answer
    // can come only if the proxy was handed the full URL.
    Server proxy;
    // A no_proxy list inherited from the machine could exempt the host and bypass the proxy.
    const test::ScopedEnv noProxy("no_proxy", "");
    const test::ScopedEnv httpProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    const Result result = get("http://through-proxy.invalid/page");
    ASSERT_FALSE(result.error) << result.error->userInfo();
    EXPECT_EQ(result.body, "proxied http://through-proxy.invalid/page");
}

TEST(UrlSession, HttpsTrustsOnlyTheGivenCertificateFile) {
    const std::string cert = (test::loopbackCertificateFolder() / "cert.pem").string();
    Server server({cert, (test::loopbackCertificateFolder() / "key.pem").string()});
    ASSERT_NE(server.port(), 0);
    // Asked before the variable is set, so the failure shows that the certificate is not accepted
    // by default.
    EXPECT_EQ(errorCode(get(server.url("/status/200", "https"))), plat::kUrlErrorServerCertificateUntrusted);
    // The server's own certificate now serves as the file to trust. get() creates its session
    // afterwards, so the variable is in place from the start.
    const test::ScopedEnv caFile("PLIMO_CA_FILE", cert);
    const Result trusted = get(server.url("/status/200", "https"));
    ASSERT_FALSE(trusted.error) << trusted.error->userInfo();
    EXPECT_EQ(trusted.body, "status 200");
}

TEST(UrlSession, HeadWaitsForNoBody) {
    Server server;
    plat::UrlSession session;
    plat::UrlRequest request;
    request.url = server.url("/bytes/5000");
    request.method = "HEAD";
    request.timeoutInterval = 5;  // a body awaited in vain would end in a time-out
    const Result result = run(session, request);
    ASSERT_FALSE(result.error) << result.error->userInfo();
    EXPECT_EQ(result.response->statusCode, 200);
    // The length comes from the header, which describes the body a GET would bring; the session
    // must neither wait for those 5000 bytes nor treat their absence as a cut transfer.
    EXPECT_EQ(result.response->expectedContentLength, 5000);
    EXPECT_TRUE(result.body.empty());
}

TEST(UrlSession, ConnectToSendsANameToAnotherAddress) {
    Server server;
    plat::UrlSession session;
    plat::UrlRequest request;
    const std::string port = std::to_string(server.port());
    request.url = "http://somewhere.invalid:" + port + "/host";
    // The first pair is the host and port to match in the URL, the second is where to connect
    // instead. Only the connection moves: the server still sees the original name in the host
    // field, as the body shows.
    request.connectTo.push_back({"somewhere.invalid", server.port(), "127.0.0.1", server.port()});
    const Result result = run(session, request);
    ASSERT_FALSE(result.error) << result.error->userInfo();
    EXPECT_EQ(result.body, "somewhere.invalid:" + port);
}

// A filter that refuses one server's port and records every port it is asked about.
struct PortFilter {
    int refused = 0;
    // Shared because filter() copies the pointer into the function it returns: the copies held by
    // the requests all write to the one list the test reads.
    std::shared_ptr<std::vector<int>> asked = std::make_shared<std::vector<int>>();

    plat::UrlRequest::ConnectFilter filter() const {
        // Captures copies of the members and not the object, so the function does not depend on
        // how long the PortFilter lives.
        return [refused = refused, asked = asked](const sockaddr& address) {
            const int port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
            asked->push_back(port);
            return port != refused;
        };
    }
};

TEST(UrlSession, AConnectFilterJudgesEveryConnectionARequestUses) {
    Server allowed;
    Server refused;
    ASSERT_NE(allowed.port(), 0);
    ASSERT_NE(refused.port(), 0);
    const PortFilter ports{.refused = refused.port()};
    plat::UrlSession session;
    // All calls share one session, so connections left open by one request are there for the next;
    // the last part of the test depends on it.
    const auto filtered = [&](const std::string& url) {
        plat::UrlRequest request;
        request.url = url;
        request.connectFilter = ports.filter();
        return run(session, request);
    };

    const Result passed = filtered(allowed.url("/status/200"));
    ASSERT_FALSE(passed.error) << passed.error->userInfo();
    EXPECT_EQ(passed.body, "status 200");

    const struct {
        const char* what;
        std::string url;
    } refusals[] = {
        {"straight", refused.url("/status/200")},
        {"after a redirect", allowed.url("/elsewhere/" + std::to_string(refused.port()))},
    };
    // In the redirect case the first connection goes to the allowed server and passes, so the
    // filter must be asked again for the second hop. The empty body shows that nothing from the
    // refused server got through.
    for (const auto& refusal : refusals) {
        const Result result = filtered(refusal.url);
        EXPECT_EQ(errorCode(result), plat::kUrlErrorCannotConnectToHost) << refusal.what << " " << result.body;
        EXPECT_TRUE(result.body.empty()) << refusal.what;
        ASSERT_TRUE(result.error) << refusal.what;
        // The message names the refused address, which tells this failure apart from others with
        // the same code.
        EXPECT_NE(result.error->localizedDescription().value_or("").find("127.0.0.1"), std::string::npos);
    }

    // A connection left open by a request without a filter is judged too.
    plat::UrlRequest unfiltered;
    unfiltered.url = refused.url("/status/200");
    // Has to succeed first, so that the session may keep an open connection to the refused port.
    // The filtered request after it must not slip through by reusing that connection.
    ASSERT_EQ(run(session, unfiltered).body, "status 200");
    EXPECT_EQ(errorCode(filtered(refused.url("/status/200"))), plat::kUrlErrorCannotConnectToHost);
    EXPECT_NE(std::count(ports.asked->begin(), ports.asked->end(), refused.port()), 0);
}

TEST(UrlSession, AFilteredRequestGoesStraightAndNotThroughAProxy) {
    // Through a proxy the filter would judge the proxy, never the target.
    Server proxy;
    Server target;
    const test::ScopedEnv noProxy("no_proxy", "");
    const test::ScopedEnv httpProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    plat::UrlSession session;
    plat::UrlRequest request;
    request.url = target.url("/status/200");
    // Refuses the target and not the proxy. If the request went by the proxy, the filter would see
    // the proxy's port, let it pass, and the request would succeed.
    const PortFilter ports{.refused = target.port()};
    request.connectFilter = ports.filter();
    const Result result = run(session, request);
    EXPECT_EQ(errorCode(result), plat::kUrlErrorCannotConnectToHost) << result.body;
    // Exactly one entry: the filter was asked about the target, never about the proxy, and not a
    // second time after refusing.
    EXPECT_EQ(*ports.asked, std::vector<int>{target.port()});
}

namespace {

struct DownloadResult {
    std::optional<std::string> content;  // what the file held while the completion ran
    std::optional<std::filesystem::path> location;
    std::optional<plat::UrlResponse> response;
    std::optional<plat::Error> error;
    // The pairs hold the bytes completed so far and the total expected, in the order reported.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    bool onDelegateQueue = false;
};

DownloadResult downloadInto(const std::string& url, const std::filesystem::path& folder) {
    plat::UrlSession session;
    // Shared by both handlers and this function, so the handlers still have somewhere to write if
    // the wait below gives up.
    auto result = std::make_shared<DownloadResult>();
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    const auto queue = session.delegateQueue();
    plat::UrlRequest request;
    request.url = url;
    session.downloadTask(
        request,
        [result, done, queue](const auto& location, const auto& response, const auto& error) {
            result->location = location;
            result->response = response;
            result->error = error;
            result->onDelegateQueue = plat::DispatchQueue::current() == queue;
            // The file has to be read here, as it is removed once the completion returns.
            if (location) result->content = plat::readWholeFile(*location);
            // Comes last, because it lets the waiting thread go on to read the fields set above.
            done->set_value();
        },
        [result](std::int64_t completed, std::int64_t expected) { result->progress.emplace_back(completed, expected); },
        folder);
    if (finished.wait_for(30s) != std::future_status::ready) ADD_FAILURE() << "no completion for " << url;
    return *result;
}

}  // namespace

TEST(UrlSession, DownloadWritesTheBodyIntoTheFolderAndReportsProgress) {
    Server server;
    const test::TempDir folder;
    // The second value is the total that progress should report: /bytes announces its length,
    // while /stream does not and gives -1.
    for (const auto& [path, expected] :
         {std::pair{"/bytes/300000", std::int64_t{300000}}, std::pair{"/stream/300000", std::int64_t{-1}}}) {
        const DownloadResult result = downloadInto(server.url(path), folder.path());
        ASSERT_FALSE(result.error) << path;
        ASSERT_TRUE(result.location) << path;
        EXPECT_EQ(result.location->parent_path(), folder.path());
        // The second character of the path tells the two apart: /bytes sends x and /stream sends
        // y, so content from the wrong source would be noticed.
        EXPECT_EQ(result.content, std::string(300000, path[1] == 'b' ? 'x' : 'y')) << path;
        EXPECT_TRUE(result.onDelegateQueue);
        // The file is gone once the completion has returned without moving it.
        EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(*result.location); })) << path;
        ASSERT_FALSE(result.progress.empty()) << path;
        EXPECT_EQ(result.progress.back(), std::pair(std::int64_t{300000}, expected)) << path;
        // Pairs compare by completed bytes first, so the count may repeat but not go back.
        EXPECT_TRUE(std::is_sorted(result.progress.begin(), result.progress.end())) << path;
    }
}

TEST(UrlSession, ACancelledDownloadEndsWhileStalledAndLeavesNoFile) {
    Server server;
    const test::TempDir folder;
    plat::UrlSession session;
    plat::UrlRequest request;
    request.url = server.url("/stall");
    auto started = std::make_shared<std::promise<void>>();
    auto done = std::make_shared<std::promise<std::optional<plat::Error>>>();
    auto finished = done->get_future();
    bool first = true;
    const auto task = session.downloadTask(
        request,
        [done](const auto& location, const auto&, const auto& error) {
            // A cancelled download hands over no location, even though part of the body had
            // arrived.
            EXPECT_FALSE(location);
            done->set_value(error);
        },
        [started, first](std::int64_t, std::int64_t) mutable {
            // Progress may be reported more than once, but a promise can be fulfilled only once
            // and throws the second time. The exchange returns true on the first call and false
            // afterwards; the flag is the handler's own copy, hence mutable.
            if (std::exchange(first, false)) started->set_value();
        },
        folder.path());
    // Waits until bytes have arrived, so the cancel hits a running transfer and not one that has
    // yet to start.
    ASSERT_EQ(started->get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(finished.wait_for(300ms), std::future_status::timeout);  // stalled, not ended
    task->cancel();
    // The server sends nothing more to wake the transfer, so cancel() itself must end it, well
    // before the 30 seconds are up.
    ASSERT_EQ(finished.wait_for(30s), std::future_status::ready);
    const auto error = finished.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), plat::kUrlErrorCancelled);
    // Polled, because the partial file may go slightly after the completion has fulfilled the
    // promise.
    EXPECT_TRUE(test::waitUntil([&] { return std::filesystem::is_empty(folder.path()); }));
}

TEST(UrlSession, DownloadFailuresLeaveNoFile) {
    Server server;
    const test::TempDir folder;
    const DownloadResult refused = downloadInto(test::loopbackUrl(test::closedPort(), "x"), folder.path());
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), plat::kUrlErrorCannotConnectToHost);
    EXPECT_FALSE(refused.location);
    // The file goes once the completion has returned.
    EXPECT_TRUE(test::waitUntil([&] { return std::filesystem::is_empty(folder.path()); }));

    // The server would deliver these 10 bytes, so the error can come only from the folder, which
    // the download does not create by itself.
    const DownloadResult nowhere = downloadInto(server.url("/bytes/10"), folder / "missing");
    ASSERT_TRUE(nowhere.error);
    EXPECT_EQ(nowhere.error->code(), plat::kUrlErrorCannotCreateFile);
    EXPECT_FALSE(nowhere.location);
}
