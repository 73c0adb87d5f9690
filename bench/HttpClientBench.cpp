// The HTTP client over loopback, side by side with curl against the same
// local upstream: throughput of a 100 MB range download, CPU per MB, time to
// the first body byte, and how two links share the worker (the cap of 12
// reads per event). Bodies are handed to the reply where they lie in the
// receive buffer; the figures include no copy into separate messages.
#include "engine/net/dns/DNS.h"
#include "engine/net/http/HttpClient.h"
#include "engine/net/http/THttpStreamReply.h"

#include "engine/net/ChildProcess.h"
#include "engine/net/Loopback.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kSize = 100 * 1024 * 1024;

struct Download {
    std::atomic<std::int64_t> bytes{0};
    std::atomic<bool> done{false};
    Clock::time_point firstByte{};

    static std::int32_t Data(void* user, std::int64_t, const std::uint8_t* data, std::int32_t length, std::int64_t,
                             std::int64_t) {
        auto* self = static_cast<Download*>(user);
        if (data && self->bytes == 0) self->firstByte = Clock::now();
        if (data) self->bytes += length;
        return communicate::THttpStreamReply::kKeepLimit;
    }
    static void Close(void* user) { static_cast<Download*>(user)->done = true; }

    communicate::THttpStreamReply* Make(std::int64_t length) {
        auto* reply = new communicate::THttpStreamReply;
        reply->SetRecvLimit(0);
        reply->SetRange(0, length);
        reply->SetCallbacks(&Download::Data, nullptr, &Download::Close, nullptr, this);
        return reply;
    }
};

void WaitDone(const Download& download) {
    while (!download.done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    test::ChildProcess upstream({"python3", NET_TEST_DIR "/http_upstream.py"});
    const std::string url = "http://127.0.0.1:" + upstream.ReadLine() + "/data?size=" + std::to_string(kSize);
    communicate::detail::DNS::SetFamilyMode(2);
    communicate::detail::DNS dns;
    communicate::detail::HttpClient client;
    client.SetDns(&dns);
    if (!client.Start()) return 1;

    // Ours: wall time, CPU of this process, time to first byte.
    Download ours;
    const std::clock_t cpuStart = std::clock();
    const Clock::time_point start = Clock::now();
    client.HttpRequest(url, false, 1, std::nullopt, std::nullopt, {}, ours.Make(kSize), {}, false, 0, "");
    WaitDone(ours);
    const double ourSeconds = Seconds(Clock::now() - start);
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double mb = static_cast<double>(kSize) / (1024 * 1024);
    const double ourRate = mb / ourSeconds;

    // curl, same upstream and range.
    const std::string curl = test::CommandOutput("curl -s -o /dev/null -r 0-" + std::to_string(kSize - 1) +
                                                 " -w '%{time_total} %{time_starttransfer} %{size_download}' '" + url + "'");
    double curlSeconds = 0;
    double curlFirst = 0;
    double curlBytes = 0;
    std::sscanf(curl.c_str(), "%lf %lf %lf", &curlSeconds, &curlFirst, &curlBytes);
    const double curlRate = curlSeconds > 0 ? curlBytes / (1024 * 1024) / curlSeconds : 0;

    std::printf("100 MB range download over loopback\n");
    std::printf("  ours: %.1f MB/s, %.2f ms CPU per MB, first byte after %.2f ms (%lld bytes)\n", ourRate, cpuMs / mb,
                1000 * Seconds(ours.firstByte - start), static_cast<long long>(ours.bytes.load()));
    std::printf("  curl: %.1f MB/s, first byte after %.2f ms\n", curlRate, 1000 * curlFirst);
    std::printf("  throughput ours / curl: %.2f\n", curlRate > 0 ? ourRate / curlRate : 0);

    // Fairness: two links at once; how far the second got when the first ended.
    Download a;
    Download b;
    const std::int64_t half = kSize / 2;
    client.HttpRequest(url, false, 2, std::nullopt, std::nullopt, {}, a.Make(half), {}, false, 0, "");
    client.HttpRequest(url, false, 3, std::nullopt, std::nullopt, {}, b.Make(half), {}, false, 0, "");
    while (!a.done && !b.done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double share = static_cast<double>(std::min(a.bytes.load(), b.bytes.load())) /
                         static_cast<double>(std::max(a.bytes.load(), b.bytes.load()));
    std::printf("two links of 50 MB: the slower had %.0f%% of the faster's bytes when one finished\n", 100 * share);
    WaitDone(a);
    WaitDone(b);
    client.Stop();
    return 0;
}
