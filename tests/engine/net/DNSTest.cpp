/*
 * Exercises host name lookups that run on a pool of threads and answer through callbacks. In most
 * tests FakeLookup takes the resolver's place: it can hold lookups inside, which makes an overlap
 * of callers repeatable, and Answers collects what the callbacks bring. The family mode is shared
 * by all DNS objects, so the tests that set it also put it back. Declaring the fake before the DNS
 * object keeps it alive until that object is gone.
 */
#include "engine/net/dns/DNS.h"

#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using communicate::TInAddr;
using communicate::detail::DNS;

/// A system lookup that tests steer: it answers every host with `answer`
/// (an address literal; empty fails), can hold callers until opened, and
/// counts calls and callers inside at once.
class FakeLookup {
public:
    DNS::SystemLookup Function() {
        return [this](const char* host, const char*, const addrinfo* hints, addrinfo** result) {
            std::unique_lock lock(mutex_);
            hosts_.emplace_back(host);
            ++inside_;
            maxInside_ = std::max(maxInside_, inside_);
            changed_.notify_all();
            // The wait releases the mutex, so further callers can enter and be counted while
            // earlier ones are held.
            changed_.wait(lock, [this] { return open_; });
            --inside_;
            if (onCall) onCall();
            if (answer.empty()) return EAI_NONAME;
            // Family and socket type stay as asked; just the flags are replaced, so a literal is
            // converted without a query on the network. The list comes from the real getaddrinfo
            // and can be released with freeaddrinfo.
            addrinfo numeric = *hints;
            numeric.ai_flags = AI_NUMERICHOST;
            return ::getaddrinfo(answer.c_str(), nullptr, &numeric, result);
        };
    }
    void Hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int Inside() {
        std::lock_guard lock(mutex_);
        return inside_;
    }
    int MaxInside() {
        std::lock_guard lock(mutex_);
        return maxInside_;
    }
    std::vector<std::string> Hosts() {
        std::lock_guard lock(mutex_);
        return hosts_;
    }

    // Lookups read it under the mutex but tests set it without, so change it when no lookup is
    // running.
    std::string answer = "10.1.2.3";
    std::function<void()> onCall;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int inside_ = 0;
    int maxInside_ = 0;
    std::vector<std::string> hosts_;
};

class FamilyModeScope {
public:
    explicit FamilyModeScope(std::int32_t mode) { DNS::SetFamilyMode(mode); }
    ~FamilyModeScope() { DNS::ResetFamilyMode(); }
};

struct Answers {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> seen;  // (caller, address text)
    std::vector<std::thread::id> threads;
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
    // Callbacks run on pool threads, hence the lock. The object must stay until its answers have
    // come, and a test waits on Count before it reads the vectors directly.
    DNS::Callback Record(int caller) {
        return [this, caller](const TInAddr& addr) {
            std::lock_guard lock(mutex);
            // The unset address of a failed lookup is stored as an empty text.
            seen.emplace_back(caller, addr.IsAny() ? "" : addr.ToString());
            threads.push_back(std::this_thread::get_id());
        };
    }
};

std::vector<std::string> GetentAddresses(const std::string& host) {
    std::vector<std::string> addresses;
    std::istringstream lines(test::runProcess({"getent", "ahosts", host}).output);
    // getent prints a line per address and socket type with the address first; the repeated
    // addresses do no harm to a search.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address;
        words >> address;
        addresses.push_back(address);
    }
    return addresses;
}

TEST(DNSTest, ResolvesLocalhostLikeTheSystem) {
    const std::vector<std::string> oracle = GetentAddresses("localhost");
    ASSERT_FALSE(oracle.empty()) << "getent knows localhost";
    DNS dns;
    TInAddr addr;
    ASSERT_TRUE(dns.Resolve("localhost", SOCK_STREAM, &addr));
    EXPECT_FALSE(addr.IsAny());
    EXPECT_NE(std::find(oracle.begin(), oracle.end(), addr.ToString()), oracle.end()) << addr.ToString();

    EXPECT_FALSE(dns.Resolve("", SOCK_STREAM, &addr));
    EXPECT_FALSE(dns.Resolve("localhost", SOCK_STREAM, nullptr));

    Answers answers;
    dns.AsyncDNS("localhost", SOCK_DGRAM, answers.Record(1));
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 1; }));
    EXPECT_TRUE(dns.IsRecentAddress("localhost", answers.seen[0].second));
}

TEST(DNSTest, CallersOfOneHostShareOneLookupInCallOrder) {
    FakeLookup lookup;
    lookup.Hold();
    DNS dns(lookup.Function());
    Answers answers;
    EXPECT_TRUE(dns.AsyncDNS("songs.example", SOCK_STREAM, answers.Record(1)));
    // Waiting until the first lookup is inside makes the second call join one already running, not
    // one still queued.
    ASSERT_TRUE(test::waitUntil([&] { return lookup.Inside() == 1; }));
    EXPECT_TRUE(dns.AsyncDNS("songs.example", SOCK_STREAM, answers.Record(2)));
    lookup.Open();
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 2; }));

    EXPECT_EQ(lookup.Hosts(), std::vector<std::string>{"songs.example"});
    EXPECT_EQ(answers.seen, (std::vector<std::pair<int, std::string>>{{1, "10.1.2.3"}, {2, "10.1.2.3"}}));
    EXPECT_NE(answers.threads[0], std::this_thread::get_id()) << "answers come on a pool thread";

    // The remembered address does not answer a new call, even one made right after; it serves
    // IsRecentAddress.
    dns.AsyncDNS("songs.example", SOCK_STREAM, answers.Record(3));
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 3; }));
    EXPECT_EQ(lookup.Hosts().size(), 2u) << "a caller after the answer starts a new lookup";
}

TEST(DNSTest, AtMostThreeLookupsRunAtOnce) {
    FakeLookup lookup;
    lookup.Hold();
    DNS dns(lookup.Function());
    Answers answers;
    constexpr int kHosts = 6;
    for (int i = 0; i < kHosts; ++i) dns.AsyncDNS("host" + std::to_string(i), SOCK_STREAM, answers.Record(i));
    // With the gate shut, three of the six hosts get in, and the others then have 100 ms in which
    // a fourth could show up.
    ASSERT_TRUE(test::waitUntil([&] { return lookup.Inside() == 3; }));
    EXPECT_FALSE(test::waitUntil([&] { return lookup.Inside() > 3; }, std::chrono::milliseconds(100)));
    lookup.Open();
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == kHosts; }));
    // The peak is read after all six have answered, so it covers the second batch too.
    EXPECT_EQ(lookup.MaxInside(), 3);
    EXPECT_EQ(lookup.Hosts().size(), static_cast<std::size_t>(kHosts));
}

TEST(DNSTest, AFailureAnswersUnsetAndForgetsTheHost) {
    FakeLookup lookup;
    DNS dns(lookup.Function());
    Answers answers;
    dns.AsyncDNS("cdn.example", SOCK_STREAM, answers.Record(1));
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 1; }));
    EXPECT_TRUE(dns.IsRecentAddress("cdn.example", "10.1.2.3"));

    // The first answer has arrived, so no lookup is reading the field now; an empty one makes the
    // next lookup fail.
    lookup.answer.clear();
    dns.AsyncDNS("cdn.example", SOCK_STREAM, answers.Record(2));
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 2; }));
    EXPECT_EQ(answers.seen[1].second, "") << "the unset address";
    EXPECT_FALSE(dns.IsRecentAddress("cdn.example", "10.1.2.3")) << "the cache entry is gone";
}

TEST(DNSTest, ACallbackMayAskAgain) {
    FakeLookup lookup;
    DNS dns(lookup.Function());
    Answers answers;
    // Asking from inside a callback would hang if answers were delivered under a lock that the
    // call needs. The second lookup shows that the finished one no longer takes joiners when its
    // callbacks run.
    dns.AsyncDNS("a.example", SOCK_STREAM,
                 [&](const TInAddr&) { dns.AsyncDNS("a.example", SOCK_STREAM, answers.Record(2)); });
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 1; }));
    EXPECT_EQ(lookup.Hosts().size(), 2u);
}

TEST(DNSTest, RecentMeansAtMostOneMinuteAndTheExactText) {
    test::ManualClockScope clock;
    FakeLookup lookup;
    lookup.answer = "2001:db8::1";
    DNS dns(lookup.Function());
    Answers answers;
    dns.AsyncDNS("v6.example", SOCK_DGRAM, answers.Record(1));
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 1; }));

    EXPECT_TRUE(dns.IsRecentAddress("v6.example", "2001:db8::1"));
    EXPECT_FALSE(dns.IsRecentAddress("v6.example", "2001:db8:0::1")) << "the text must match exactly";
    EXPECT_FALSE(dns.IsRecentAddress("other.example", "2001:db8::1"));
    clock.advance(59.999);
    EXPECT_TRUE(dns.IsRecentAddress("v6.example", "2001:db8::1"));
    // 59.999 + 0.001 makes 60 seconds, which is already too old.
    clock.advance(0.001);
    EXPECT_FALSE(dns.IsRecentAddress("v6.example", "2001:db8::1"));
}

TEST(DNSTest, LiteralsFollowTheFamilyMode) {
    FakeLookup lookup;
    DNS dns(lookup.Function());
    struct Case {
        std::int32_t mode;
        const char* text;
        const char* result;  // nullptr: fails
        std::uint16_t family;
    } cases[] = {
        {30, "192.0.2.33", "64:ff9b::c000:221", 30},
        {30, "::1", "::1", 30},
        {30, "songs.example", nullptr, 0},
        {2, "::1", nullptr, 0},
        {2, "10.0.0.1", "10.0.0.1", 2},
        {2, "songs.example", nullptr, 0},
        {2, "", nullptr, 0},
        {0, "::1", nullptr, 0},
        {0, "songs.example", nullptr, 0},
        {7, "10.0.0.1", nullptr, 0},
    };
    for (const Case& c : cases) {
        FamilyModeScope mode(c.mode);
        TInAddr addr;
        const bool ok = dns.ParseNumeric(c.text, &addr);
        EXPECT_EQ(ok, c.result != nullptr) << c.mode << " " << c.text;
        if (ok && c.result) {
            EXPECT_EQ(addr.ToString(), c.result);
            EXPECT_EQ(addr.family, c.family);
        }
    }
    EXPECT_TRUE(lookup.Hosts().empty()) << "only an IPv4 literal with the mode unset probes";
    EXPECT_FALSE(dns.ParseNumeric("10.0.0.1", nullptr));
}

TEST(DNSTest, UnsetModeProbesOnceOnThePoolAndNeverBlocksTheCaller) {
    FakeLookup lookup;
    lookup.Hold();  // a resolver that does not answer
    DNS dns(lookup.Function(), "probe.example");
    DNS::ResetFamilyMode();
    for (int call = 0; call < 3; ++call) {
        // A separate thread turns a blocking call into a failed check after 5 seconds instead of a
        // hung test; opening the gate then lets get() return.
        auto converted = std::async(std::launch::async, [&] {
            TInAddr addr;
            return dns.ParseNumeric("10.0.0.1", &addr);
        });
        const bool returned = converted.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "call " << call << " waited for the resolver";
        if (!returned) lookup.Open();
        EXPECT_FALSE(converted.get()) << "the mode is still unset";
    }
    ASSERT_TRUE(test::waitUntil([&] { return lookup.Inside() == 1; })) << "the probe runs on the pool";
    lookup.Open();
    ASSERT_TRUE(test::waitUntil([&] { return lookup.Inside() == 0; }));
    EXPECT_EQ(lookup.Hosts(), std::vector<std::string>{"probe.example"}) << "one probe, not one per call";

    DNS::SetFamilyMode(30);  // the settings arrive
    TInAddr addr;
    ASSERT_TRUE(dns.ParseNumeric("10.0.0.1", &addr));
    EXPECT_EQ(addr.family, 30);
    EXPECT_EQ(addr.ToString(), "64:ff9b::a00:1");
    DNS::ResetFamilyMode();
    EXPECT_EQ(DNS::GetFamilyMode(), 0);
}

}  // namespace
