// What the way rotation adds to a request: ZQHttpRequester against plain
// libcurl (one reused handle), both to the same keep-alive loopback server
// in one run. Requests per second are items_per_second; p50_us and p99_us
// are each request's latency. The difference is the requester's cost: two
// queue hops, the way list lookup and the request copy.
//
// BM_WayListsUnderContention: 8 threads ask for one host's ways; "builds"
// counts how often a list was made, which stays at one per 600 s period
// however many requests there are.
#include "platform/dispatch/DispatchSemaphore.h"
#include "service/ack/AckEntityProvider.h"
#include "service/http/ZQHttpRequester.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers every request on every connection with "ok", keeping connections
// open. Its threads end when the process does.
class KeepAliveServer {
public:
    KeepAliveServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 64);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        std::thread([this] { accept(); }).detach();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ok"; }

private:
    void accept() {
        for (int connection; (connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            std::thread([connection] { serve(connection); }).detach();
        }
    }
    static void serve(int connection) {
        const int one = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        static const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        std::string received;
        char buffer[4096];
        for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = received.find("\r\n\r\n")) != std::string::npos;) {
                received.erase(0, end + 4);
                ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
        ::close(connection);
    }

    int listener_ = -1;
    int port_ = 0;
};

KeepAliveServer& server() {
    static KeepAliveServer instance;
    return instance;
}

void reportLatencies(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

void BM_PlainCurl(benchmark::State& state) {
    const std::string url = server().url();
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discardBody);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("request failed");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    curl_easy_cleanup(easy);
    reportLatencies(state, micros);
}
BENCHMARK(BM_PlainCurl)->UseRealTime();

void BM_Requester(benchmark::State& state) {
    const ZQHttpRequester requester(ZQRequesterStrategyManager::create());
    plat::UrlRequest request;
    request.url = server().url();
    std::vector<double> micros;
    plat::DispatchSemaphore done;
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        requester.request(request, [&](const plat::Bytes&, const auto& response, const auto&, bool) {
            failed = failed || !response;
            done.signal();
            return true;
        });
        done.wait();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (failed) state.SkipWithError("request failed");
    reportLatencies(state, micros);
}
BENCHMARK(BM_Requester)->UseRealTime();

std::atomic<std::int64_t> listBuilds{0};

void BM_WayListsUnderContention(benchmark::State& state) {
    static std::shared_ptr<ZQRequesterStrategyManager> manager;
    if (state.thread_index() == 0) {
        setAckEntityProvider([] {
            ++listBuilds;
            return std::make_shared<const AckEntity>();
        });
        listBuilds = 0;
        manager = ZQRequesterStrategyManager::create();
    }
    // Benchmark's threads start their loops together, after the setup above.
    for (auto _ : state) benchmark::DoNotOptimize(manager->getStrategiesWithHost("api.example.test"));
    if (state.thread_index() == 0) {
        state.counters["builds"] = static_cast<double>(listBuilds.load());
        setAckEntityProvider({});
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_WayListsUnderContention)->Threads(8)->UseRealTime();

}  // namespace
