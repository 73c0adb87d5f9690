// The HTTP client over loopback, side by side with curl against the same
// server, which hands a 100 MB file to the socket with sendfile so that the
// figures measure the clients: throughput of a range download (best of
// three each), CPU per MB, time to the first body byte, how two links share
// the worker (the cap of 12 reads per event), and the CPU the network
// threads use while idle, read from /proc/self/task/*/stat. Bodies are
// handed to the reply where they lie in the receive buffer; the figures
// include no copy into separate messages.
#include "engine/net/dns/DNS.h"
#include "engine/net/http/HttpClient.h"
#include "engine/net/http/THttpStreamReply.h"
#include "engine/net/socket/UdpListener.h"
#include "engine/net/socket/UdpSocket.h"

#include "support/ChildProcess.h"
#include "support/Process.h"

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

/// CPU time in nanoseconds of each thread of this process by name, from
/// /proc/self/task/<tid>/stat (utime + stime in clock ticks, the figure the
/// system reports) and, where the kernel has it, the nanosecond run time of
/// schedstat for idle threads that use less than a tick.
std::map<std::string, double> ThreadCpuNs() {
    std::map<std::string, double> cpu;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return cpu;
    const double nsPerTick = 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream statFile(dir + "/stat");
        std::string stat;
        if (!std::getline(statFile, stat)) continue;
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        // After the name: state is field 3; utime and stime are 14 and 15.
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> rest{std::istream_iterator<std::string>(fields), {}};
        if (rest.size() < 13) continue;
        double ns = (std::stod(rest[11]) + std::stod(rest[12])) * nsPerTick;
        std::ifstream schedstat(dir + "/schedstat");
        double runNs = 0;
        if (schedstat >> runNs) ns = runNs;
        cpu[name] += ns;
    }
    ::closedir(tasks);
    return cpu;
}

struct Run {
    double seconds = 0;
    double firstByteMs = 0;
    double cpuMs = 0;
};

Run OurDownload(communicate::detail::HttpClient& client, const std::string& url) {
    Download ours;
    const std::clock_t cpuStart = std::clock();
    const Clock::time_point start = Clock::now();
    client.HttpRequest(url, false, 1, std::nullopt, {}, {}, ours.Make(kSize), {}, false, 0, "");
    WaitDone(ours);
    Run run;
    run.seconds = Seconds(Clock::now() - start);
    run.cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    run.firstByteMs = 1000 * Seconds(ours.firstByte - start);
    if (ours.bytes != kSize) std::printf("  ours: only %lld bytes\n", static_cast<long long>(ours.bytes.load()));
    return run;
}

Run CurlDownload(const std::string& url) {
    const std::string out = test::runProcess({"curl", "-s", "-o", "/dev/null", "-r", "0-" + std::to_string(kSize - 1),
                                              "-w", "%{time_total} %{time_starttransfer} %{size_download}", url})
                                .output;
    Run run;
    double bytes = 0;
    std::sscanf(out.c_str(), "%lf %lf %lf", &run.seconds, &run.firstByteMs, &bytes);
    run.firstByteMs *= 1000;
    if (bytes != kSize) std::printf("  curl: only %.0f bytes\n", bytes);
    return run;
}

const Run& Best(const std::vector<Run>& runs) {
    return *std::min_element(runs.begin(), runs.end(),
                             [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
}

}  // namespace

int main() {
    char folder[] = "/tmp/plimo-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string file = std::string(folder) + "/body.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
        for (std::int64_t written = 0; written < kSize; written += static_cast<std::int64_t>(block.size())) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    test::ChildProcess server({"python3", BENCH_DIR "/sendfile_server.py", file});
    if (!server.readUntil("\n")) return 1;
    const std::string url = "http://127.0.0.1:" + server.output().substr(0, server.output().find('\n')) + "/body.bin";
    communicate::detail::DNS::SetFamilyMode(2);
    communicate::detail::DNS dns;
    communicate::detail::HttpClient client;
    client.SetDns(&dns);
    if (!client.Start()) return 1;

    std::vector<Run> ours;
    std::vector<Run> curl;
    for (int round = 0; round < 3; ++round) {
        ours.push_back(OurDownload(client, url));
        curl.push_back(CurlDownload(url));
    }
    const double mb = static_cast<double>(kSize) / (1024 * 1024);
    const Run& ourBest = Best(ours);
    const Run& curlBest = Best(curl);
    const double ourRate = mb / ourBest.seconds;
    const double curlRate = curlBest.seconds > 0 ? mb / curlBest.seconds : 0;
    std::printf("100 MB range download over loopback from a sendfile server (best of 3)\n");
    std::printf("  ours: %.1f MB/s, %.2f ms CPU per MB, first byte after %.2f ms\n", ourRate, ourBest.cpuMs / mb,
                ourBest.firstByteMs);
    std::printf("  curl: %.1f MB/s, first byte after %.2f ms\n", curlRate, curlBest.firstByteMs);
    std::printf("  throughput ours / curl: %.2f\n", curlRate > 0 ? ourRate / curlRate : 0);

    // Fairness: two links at once; how far the second got when the first ended.
    Download a;
    Download b;
    const std::int64_t half = kSize / 2;
    client.HttpRequest(url, false, 2, std::nullopt, {}, {}, a.Make(half), {}, false, 0, "");
    client.HttpRequest(url, false, 3, std::nullopt, {}, {}, b.Make(half), {}, false, 0, "");
    while (!a.done && !b.done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double share = static_cast<double>(std::min(a.bytes.load(), b.bytes.load())) /
                         static_cast<double>(std::max(a.bytes.load(), b.bytes.load()));
    std::printf("two links of 50 MB: the slower had %.0f%% of the faster's bytes when one finished\n", 100 * share);
    WaitDone(a);
    WaitDone(b);

    // Idle: the client's worker and listener, and a UDP listener, with
    // nothing to do; beside them a bare thread that wakes as often as the
    // worker must tick (every 200 ms), which is what a wake costs here.
    std::atomic<bool> stopBare{false};
    std::thread bare([&] {
        ::pthread_setname_np(::pthread_self(), "BareTick");
        while (!stopBare) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    communicate::detail::UdpSocket socket(0);
    socket.Open();
    communicate::detail::UdpListener udp;
    udp.Start(&socket);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    constexpr double kIdleSeconds = 3;
    const auto before = ThreadCpuNs();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    const auto after = ThreadCpuNs();
    std::printf("idle CPU per second of wall time\n");
    for (const char* name : {"TcpWorker", "UDP", "BareTick"}) {
        const auto was = before.find(name);
        const auto is = after.find(name);
        if (was == before.end() || is == after.end()) continue;
        std::printf("  %-12s %.3f ms\n", name, (is->second - was->second) / 1e6 / kIdleSeconds);
    }
    stopBare = true;
    bare.join();
    udp.Stop();
    client.Stop();
    std::remove(file.c_str());
    ::rmdir(folder);
    return 0;
}
