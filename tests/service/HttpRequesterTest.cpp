/*
 * Sends requests through ZQHttpRequester to small local servers and checks which ways it tries,
 * what reaches the servers and what the handlers are told. A test first sets up the ways with a
 * ScopedAckEntity, then creates the strategy manager and the requester. The exchange helpers turn
 * the asynchronous calls into blocking ones and give up after 60 seconds. The servers' request
 * logs show whether an attempt really went out. The reachability override is shared by the whole
 * process, so a test that sets it must clear it before it ends.
 */
#include "service/http/ZQHttpRequester.h"

#include "WaySamples.h"
#include "platform/files/AtomicFile.h"
#include "platform/net/Reachability.h"
#include "platform/net/UrlError.h"
#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A way_server.py on one address; the log tells what reached it.
class WayServer {
public:
    // With port 0 the script reports the port it got as its first line of output, and reading that
    // line also waits until it has started. If no line comes, port() stays 0, which a test can
    // check for.
    explicit WayServer(const std::string& address, int port = 0, const std::vector<std::string>& tls = {})
        : process_(arguments(address, port, tls)) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
    }
    int port() const { return port_; }
    /// "METHOD HOST PATH" for each request so far.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        const std::string text = plat::readWholeFile(log()).value_or("");
        // A log that does not exist yet reads as no requests. Text after the last newline is left
        // out, so a line still being written is not taken for a request: "A\nB" gives just "A".
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

private:
    std::filesystem::path log() const { return folder_ / "requests.log"; }
    std::vector<std::string> arguments(const std::string& address, int port, const std::vector<std::string>& tls) {
        std::vector<std::string> argv{"/usr/bin/python3", std::string(SERVICE_TEST_DIR) + "/way_server.py", address,
                                      std::to_string(port), log().string()};
        // The certificate and key paths go last, after the fixed arguments. Without them the list
        // ends with the log file.
        argv.insert(argv.end(), tls.begin(), tls.end());
        return argv;
    }
    // Declared before process_, because the process arguments already need the log's path. It is
    // also destroyed after process_, so the folder outlasts the server that writes to it.
    test::TempDir folder_;
    test::ChildProcess process_;
    int port_ = 0;
};

// Two servers on one port: 127.0.0.1 and 127.0.0.2 stand for two ways.
struct TwoWays {
    // Must stay ahead of second, which is given the port that this server reports.
    WayServer first{"127.0.0.1"};
    WayServer second{"127.0.0.2", first.port()};
    std::string url(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(first.port()) + path;
    }
};

// Forces a network status for the length of a scope. The destructor clears the override and does
// not bring back an earlier one, so two of these must not be nested.
class ScopedReachability {
public:
    explicit ScopedReachability(int status) { plat::Reachability::shared().setOverride(status); }
    ~ScopedReachability() { plat::Reachability::shared().setOverride(std::nullopt); }
};

// What one call of the data handler was given. The status code is 0 when there was no response,
// and the queue is the one the handler ran on.
struct DataAnswer {
    std::string body;
    long statusCode = 0;
    std::optional<std::int64_t> errorCode;
    std::string errorDomain;
    bool isLast = false;
    std::shared_ptr<plat::DispatchQueue> queue;
};

// Runs one data request; `accept` decides on each answer. Waits for the end
// of the exchange: an accepted answer or the last one.
std::vector<DataAnswer> exchangeData(const ZQHttpRequester& requester, const plat::UrlRequest& request,
                                     const std::function<bool(const DataAnswer&)>& accept, bool needNewQueue = false) {
    // Owned jointly by this function and the handler, so that an answer arriving after the 60
    // second limit still finds it alive.
    struct Shared {
        std::mutex mutex;
        std::vector<DataAnswer> answers;
        std::promise<void> ended;
    };
    auto shared = std::make_shared<Shared>();
    auto ended = shared->ended.get_future();
    requester.request(request, needNewQueue,
                      [shared, accept](const plat::Bytes& data, const auto& response, const auto& error, bool isLast) {
                          DataAnswer answer{std::string(data.begin(), data.end()),
                                            response ? response->statusCode : 0,
                                            error ? std::optional(error->code()) : std::nullopt,
                                            error ? error->domain() : "",
                                            isLast,
                                            plat::DispatchQueue::current()};
                          // The last answer is not put to accept: it ends the exchange whatever
                          // the handler returns. A test whose single answer is the last one
                          // therefore never has its accept called.
                          const bool accepted = !isLast && accept(answer);
                          std::lock_guard lock(shared->mutex);
                          shared->answers.push_back(answer);
                          // A promise can be set once, and a second set_value throws. This holds
                          // because an accepted answer must be followed by no other. The answer is
                          // stored first, so the waiting thread finds it.
                          if (accepted || isLast) shared->ended.set_value();
                          return accepted;
                      });
    if (ended.wait_for(60s) != std::future_status::ready) ADD_FAILURE() << "the exchange did not end";
    // The promise is set while the handler still holds the mutex, so this lock waits for the
    // handler to let go before the answers are copied. The handler may not have returned to the
    // requester yet, which is why some tests poll for what happens after it.
    std::lock_guard lock(shared->mutex);
    return shared->answers;
}

struct HeadAnswer {
    plat::UrlRequest request;
    std::optional<plat::Error> error;
};

HeadAnswer exchangeHead(const ZQHttpRequester& requester, const plat::UrlRequest& request) {
    // Shared with the handler, which may still be called after this function has given up waiting.
    // A second answer would throw from set_value.
    auto promise = std::make_shared<std::promise<HeadAnswer>>();
    auto answered = promise->get_future();
    requester.head(request, [promise](const plat::UrlRequest& probed, const std::optional<plat::Error>& error) {
        promise->set_value({probed, error});
    });
    if (answered.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "no HEAD answer";
        // This empty answer carries no error and so looks like a success; the failure added above
        // is what marks the test as failed.
        return {};
    }
    return answered.get();
}

struct DownloadAnswer {
    std::optional<std::filesystem::path> file;
    long statusCode = 0;
    std::optional<plat::Error> error;
};

DownloadAnswer exchangeDownload(const ZQHttpRequester& requester, const plat::UrlRequest& request,
                                const std::filesystem::path& target) {
    auto promise = std::make_shared<std::promise<DownloadAnswer>>();
    auto answered = promise->get_future();
    // The answer is set once, so ways that fail on the route to a good one must not reach the
    // handler.
    requester.download(request, target, [promise](const auto& file, const auto& response, const auto& error) {
        promise->set_value({file, response ? response->statusCode : 0, error});
    });
    if (answered.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "no download answer";
        return {};
    }
    return answered.get();
}

plat::UrlRequest requestFor(const std::string& url, double timeout = 20) {
    plat::UrlRequest request;
    request.url = url;
    request.timeoutInterval = timeout;
    return request;
}

// The name is compared exactly, in lower case: a field called "Host" would count as missing.
std::optional<std::string> hostField(const plat::UrlRequest& request) {
    for (const auto& [name, value] : request.headerFields) {
        if (name == "host") return value;
    }
    return std::nullopt;
}

// svc.invalid: a local-DNS way to 127.0.0.2, its own dead plain way, and a
// gateway way to 127.0.0.1 with an alias.
test::WayEntity threeWays(const std::string& alias = "gw.test") {
    // Tried in the order local DNS, plain name, gateway. The plain way is dead because names under
    // .invalid never resolve. An empty alias leaves the gateway with the request's own host.
    return {.localDns = {test::wayListItem("svc.invalid", {"127.0.0.2"})},
            .gatewayDomains = {{"svc.invalid", alias}},
            .gatewayItems = {test::wayListItem("gw", {"127.0.0.1"})}};
}

}  // namespace

TEST(HttpRequester, RefusedAnswersTryEveryWayOnceThenRepeatTheLast) {
    const TwoWays servers;
    const test::ScopedAckEntity entity(threeWays());
    const auto manager = ZQRequesterStrategyManager::create();
    const ZQHttpRequester requester(manager);
    const auto answers = exchangeData(requester, requestFor(servers.url("svc.invalid", "/status/200")),
                                      [](const DataAnswer&) { return false; });
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].body, "127.0.0.2 GET svc.invalid");
    EXPECT_EQ(answers[1].errorCode, plat::kUrlErrorCannotFindHost);
    EXPECT_EQ(answers[2].body, "127.0.0.1 GET gw.test");
    EXPECT_EQ(answers[3].body, answers[2].body);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].isLast, i == 3) << i;
        // Handlers must run on a dispatch queue, but not on the main one.
        EXPECT_NE(answers[i].queue, plat::DispatchQueue::main()) << i;
        EXPECT_NE(answers[i].queue, nullptr) << i;
    }
    // The gateway's body was delivered twice but its server saw one request, so the repeated
    // answer causes no new traffic.
    EXPECT_EQ(servers.first.requests().size(), 1u);
    EXPECT_EQ(servers.second.requests().size(), 1u);
    // The handler's verdict sets the status, not the HTTP code: two of these ways answered 200 and
    // still count as failed because their answers were refused.
    for (const auto& way : *manager->getStrategiesWithHost("svc.invalid")) {
        EXPECT_EQ(way->getStatus(), ZQRequesterStrategy::kFailed);
    }
}

TEST(HttpRequester, TheWayThatWorkedIsTriedFirstNextTime) {
    const TwoWays servers;
    const test::ScopedAckEntity entity(threeWays());
    const auto manager = ZQRequesterStrategyManager::create();
    const ZQHttpRequester requester(manager);
    const auto request = requestFor(servers.url("svc.invalid", "/status/200"));

    const auto accepted =
        exchangeData(requester, request, [](const DataAnswer& answer) { return !answer.body.empty(); });
    ASSERT_EQ(accepted.size(), 1u) << "YES on the first answer ends the exchange";
    EXPECT_EQ(servers.second.requests(), std::vector<std::string>{"GET svc.invalid /status/200"});
    EXPECT_TRUE(servers.first.requests().empty());
    // The status is set once the handler has returned.
    const auto frontSucceeded = [&] {
        return manager->getStrategiesWithHost("svc.invalid")->front()->getStatus() == ZQRequesterStrategy::kSucceeded;
    };
    EXPECT_TRUE(test::waitUntil(frontSucceeded));

    const auto onlyFirst = [](const DataAnswer& answer) { return answer.body.starts_with("127.0.0.1"); };
    const auto learned = exchangeData(requester, request, onlyFirst);
    ASSERT_EQ(learned.size(), 3u);
    EXPECT_EQ(learned.back().body, "127.0.0.1 GET gw.test");
    // The front way had already succeeded in the first exchange, so its status alone would not
    // prove that the order changed. The gateway item shows that another way is now in front. The
    // third exchange must not start before this holds.
    EXPECT_TRUE(test::waitUntil(
        [&] { return frontSucceeded() && manager->getStrategiesWithHost("svc.invalid")->front()->gatewayItem; }));
    const auto next = exchangeData(requester, request, onlyFirst);
    ASSERT_EQ(next.size(), 1u) << "the gateway way moved to the front";
    EXPECT_EQ(next[0].body, "127.0.0.1 GET gw.test");
}

TEST(HttpRequester, WaysShapeTheRequest) {
    const TwoWays servers;
    const std::string port = std::to_string(servers.first.port());
    const struct {
        const char* name;
        test::WayEntity entity;
        std::string url;
        std::string sentUrl;
        std::optional<std::string> host;
        std::string logged;  // by the server that answered
    } cases[] = {
        {"plain way equal to the host: unchanged, no host field",
         {},
         servers.url("127.0.0.1", "/status/200"),
         servers.url("127.0.0.1", "/status/200"),
         std::nullopt,
         "HEAD 127.0.0.1:" + port + " /status/200"},
        {"local DNS: the address, and the host in the host field", threeWays(),
         servers.url("svc.invalid", "/status/200?q=1"), servers.url("127.0.0.2", "/status/200?q=1"), "svc.invalid",
         "HEAD svc.invalid /status/200?q=1"},
        {"gateway without alias: the request's own host",
         {.gatewayDomains = {{"svc.invalid", ""}}, .gatewayItems = {test::wayListItem("gw", {"127.0.0.1"})}},
         servers.url("svc.invalid", "/status/404"),
         servers.url("127.0.0.1", "/status/404"),
         "svc.invalid",
         "HEAD svc.invalid /status/404"},
    };
    // A new manager per case keeps the order learned in one case from affecting the next.
    for (const auto& c : cases) {
        const test::ScopedAckEntity entity(c.entity);
        const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
        auto request = requestFor(c.url);
        // The servers must log HEAD although the caller asked for POST, and the request handed
        // back must say POST again.
        request.method = "POST";
        const HeadAnswer answer = exchangeHead(requester, request);
        // A 404 is an answer too: the way worked, so the third case reports no error.
        EXPECT_FALSE(answer.error) << c.name;
        EXPECT_EQ(answer.request.url, c.sentUrl) << c.name;
        EXPECT_EQ(hostField(answer.request), c.host) << c.name;
        EXPECT_EQ(answer.request.method, "POST") << c.name << ": the caller's method comes back";
    }
    // Which server answered depends on the way, so both logs are searched. The plain case is
    // logged with the port in its host, while a host field is sent without one.
    auto logged = servers.first.requests();
    const auto second = servers.second.requests();
    logged.insert(logged.end(), second.begin(), second.end());
    for (const auto& c : cases) {
        EXPECT_NE(std::find(logged.begin(), logged.end(), c.logged), logged.end()) << c.name;
    }
}

TEST(HttpRequester, HeadAnswersWithoutTrafficOrFromTheCallersRequest) {
    const TwoWays servers;
    const test::ScopedAckEntity entity(threeWays());
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());

    // An address with this scheme is answered at once, without an error and unchanged.
    const auto offline = requestFor("adzip://page/index.html");
    const HeadAnswer local = exchangeHead(requester, offline);
    EXPECT_FALSE(local.error);
    EXPECT_EQ(local.request.url, offline.url);

    // Every way dead: the caller's request comes back with the last error.
    const auto dead = requestFor("http://svc.invalid:" + std::to_string(test::closedPort()) + "/x");
    // The attempts fail as refused, name not found, refused. The gateway is the last, so its
    // connection error is the one reported and not the failed lookup before it.
    const HeadAnswer failed = exchangeHead(requester, dead);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code(), plat::kUrlErrorCannotConnectToHost);
    EXPECT_EQ(failed.request.url, dead.url);
    // The host field set for a way must not leak into the request that comes back after a failure.
    EXPECT_FALSE(hostField(failed.request));
    EXPECT_TRUE(servers.first.requests().empty());
    EXPECT_TRUE(servers.second.requests().empty());
}

TEST(HttpRequester, TimeOutZeroBecomesTenSeconds) {
    const TwoWays servers;
    const test::ScopedAckEntity entity;
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
    // Pairs of the given time-out and the one in the request that comes back. Despite the test's
    // name, negative values are replaced too: 0 and -1 become 10, while 30 stays.
    for (const auto& [given, sent] : {std::pair{0.0, 10.0}, std::pair{30.0, 30.0}, std::pair{-1.0, 10.0}}) {
        EXPECT_EQ(
            exchangeHead(requester, requestFor(servers.url("127.0.0.1", "/status/200"), given)).request.timeoutInterval,
            sent)
            << given;
    }
}

TEST(HttpRequester, UnreachableNetworkSendsNothing) {
    const TwoWays servers;
    const test::ScopedAckEntity entity(threeWays());
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
    const auto request = requestFor(servers.url("svc.invalid", "/status/200"));
    {
        // Lasts to the end of this block, so that the second half of the test starts with the
        // network back. All three kinds of request must fail here with the same code and leave
        // both logs empty.
        const ScopedReachability down(plat::Reachability::kNotReachable);
        const auto answers = exchangeData(requester, request, [](const DataAnswer&) { return false; });
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].errorCode, -1000);
        EXPECT_EQ(answers[0].errorDomain, "Network Not Reachable");
        EXPECT_TRUE(answers[0].isLast);
        const HeadAnswer head = exchangeHead(requester, request);
        ASSERT_TRUE(head.error);
        EXPECT_EQ(head.error->code(), -1000);
        const test::TempDir folder;
        const DownloadAnswer download = exchangeDownload(requester, request, folder / "f");
        ASSERT_TRUE(download.error);
        EXPECT_EQ(download.error->code(), -1000);
        EXPECT_FALSE(download.file);
    }
    EXPECT_TRUE(servers.first.requests().empty());
    EXPECT_TRUE(servers.second.requests().empty());

    // Lost after the first answer: the rotation ends there.
    const auto answers = exchangeData(requester, request, [](const DataAnswer&) {
        // Set from inside the handler, after the first way has answered and before the requester
        // picks the next. The refusal would normally lead on to the plain way.
        plat::Reachability::shared().setOverride(plat::Reachability::kNotReachable);
        return false;
    });
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would then run without a network.
    plat::Reachability::shared().setOverride(std::nullopt);
    // The first answer comes once as itself and once more as the last one. It is not replaced by
    // the error of an unreachable network, since an answer had already been received.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].body, answers[0].body);
    EXPECT_TRUE(answers[1].isLast);
    EXPECT_EQ(servers.second.requests().size(), 1u);
    EXPECT_TRUE(servers.first.requests().empty());
}

TEST(HttpRequester, RequestsWithoutAHostAreRefused) {
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
    // An empty text, one without a scheme, a URL with an empty host, and one with a host but a
    // scheme other than HTTP are all refused alike. The error's spelling is part of what is
    // checked.
    for (const char* url : {"", "no url", "http:///path", "ftp://host/file"}) {
        const auto answers = exchangeData(requester, requestFor(url), [](const DataAnswer&) { return true; });
        ASSERT_EQ(answers.size(), 1u) << url;
        EXPECT_EQ(answers[0].errorCode, -1) << url;
        EXPECT_EQ(answers[0].errorDomain, "unknow error") << url;
        EXPECT_TRUE(answers[0].isLast) << url;
    }
}

TEST(HttpRequester, NewQueuePerAttemptOrOneSharedSession) {
    const TwoWays servers;
    const test::ScopedAckEntity entity(threeWays());
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
    const auto request = requestFor(servers.url("svc.invalid", "/status/200"));
    const auto refuse = [](const DataAnswer&) { return false; };
    const auto own = exchangeData(requester, request, refuse, true);
    ASSERT_EQ(own.size(), 4u);
    // With needNewQueue set, neighbouring attempts run their handlers on different queues. The
    // fourth answer is left out, being a repeat and not an attempt.
    EXPECT_NE(own[0].queue, own[1].queue);
    EXPECT_NE(own[1].queue, own[2].queue);
    const auto shared = exchangeData(requester, request, refuse, false);
    ASSERT_EQ(shared.size(), 4u);
    // Without it, the answers of the first and third ways arrive on one queue, which is not the
    // queue of the earlier exchange's first attempt.
    EXPECT_EQ(shared[0].queue, shared[2].queue);
    EXPECT_NE(shared[0].queue, own[0].queue);
}

TEST(HttpRequester, DownloadsReplaceTheDestinationOrReportWhyNot) {
    const TwoWays servers;
    // The local-DNS way goes to 127.0.0.3, where nothing listens.
    const test::ScopedAckEntity entity({.localDns = {test::wayListItem("127.0.0.1", {"127.0.0.3"})}});
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
    const test::TempDir folder;
    const auto target = folder / "song.mp3";
    // Old content shows that the download replaces an existing file and does not append to it or
    // stop at it.
    plat::writeFileAtomically(target, "old");
    const auto request = requestFor(servers.url("127.0.0.1", "/file/70000"));

    const DownloadAnswer replaced = exchangeDownload(requester, request, target);
    ASSERT_FALSE(replaced.error) << replaced.error->userInfo();
    EXPECT_EQ(replaced.file, target);
    EXPECT_EQ(replaced.statusCode, 200);
    EXPECT_EQ(plat::readWholeFile(target), std::string(70000, 'z'));

    // A destination that cannot be replaced: an error, and no file left behind.
    const auto blocked = folder / "blocked";
    // A directory with something in it cannot be replaced by a file, so the transfer itself
    // succeeds and the step after it fails. The error domain tells this case from a network error.
    std::filesystem::create_directories(blocked / "inside");
    const DownloadAnswer refused = exchangeDownload(requester, request, blocked);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), ZQHttpRequesterDAL::kFileErrorDomain);
    EXPECT_FALSE(refused.file);
    // The session removes its file once the handler has returned.
    EXPECT_TRUE(test::waitUntil([&] {
        return std::distance(std::filesystem::directory_iterator(folder.path()), {}) == 2;
    })) << "more than song.mp3 and blocked left";

    // No server listens on this port, so the download ends with the connection error and must not
    // create the target.
    const DownloadAnswer dead =
        exchangeDownload(requester, requestFor(test::loopbackUrl(test::closedPort(), "file/1")), folder / "x");
    ASSERT_TRUE(dead.error);
    EXPECT_EQ(dead.error->code(), plat::kUrlErrorCannotConnectToHost);
    EXPECT_FALSE(dead.file);
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

TEST(HttpRequester, AckRequestAnswersTheProbedRequestOrTheCallers) {
    const TwoWays servers;
    const test::ScopedAckEntity entity(threeWays());
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
    // This call returns its result directly, with no handler. The request has been pointed at the
    // first way that answered and is ready to send, with its method still GET.
    const auto probed = requester.ackRequest(requestFor(servers.url("svc.invalid", "/status/200")));
    EXPECT_EQ(probed.url, servers.url("127.0.0.2", "/status/200"));
    EXPECT_EQ(hostField(probed), "svc.invalid");
    EXPECT_EQ(probed.method, "GET");

    const auto dead = requestFor("http://svc.invalid:" + std::to_string(test::closedPort()) + "/x");
    // When no way answers, the caller gets its own URL back and is told of no error.
    EXPECT_EQ(requester.ackRequest(dead).url, dead.url);
}

TEST(HttpRequester, HttpsWaysConnectToTheAddressButCheckTheName) {
    const test::TempDir folder;
    const std::string cert = (folder / "cert.pem").string();
    const std::string key = (folder / "key.pem").string();
    // The certificate names the host and the gateway's alias but not 127.0.0.1. A check against
    // the address connected to would therefore fail, and the test passes just when the names are
    // checked.
    const auto made = test::runProcess(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=secure.invalid",
         "-addext", "subjectAltName=DNS:secure.invalid,DNS:alias.invalid", "-keyout", key, "-out", cert});
    ASSERT_EQ(made.exitCode, 0);
    const WayServer server("127.0.0.1", 0, {cert, key});
    ASSERT_NE(server.port(), 0);
    // The certificate is self-signed, so it can be verified only if it is itself given as an
    // authority.
    const test::ScopedEnv caFile("PLIMO_CA_FILE", cert);
    const test::ScopedAckEntity entity({.localDns = {test::wayListItem("secure.invalid", {"127.0.0.1"})},
                                        .gatewayDomains = {{"secure.invalid", "alias.invalid"}},
                                        .gatewayItems = {test::wayListItem("gw", {"127.0.0.1"})}});
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
    const auto answers =
        exchangeData(requester, requestFor("https://secure.invalid:" + std::to_string(server.port()) + "/status/200"),
                     [](const DataAnswer&) { return false; });
    // Both ways that connect go to the same address, but the first is checked as secure.invalid
    // and the third as alias.invalid. The fourth answer repeats the third.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0].body, "127.0.0.1 GET secure.invalid");      // local DNS
    EXPECT_EQ(answers[1].errorCode, plat::kUrlErrorCannotFindHost);  // the plain name
    EXPECT_EQ(answers[2].body, "127.0.0.1 GET alias.invalid");       // gateway
}
