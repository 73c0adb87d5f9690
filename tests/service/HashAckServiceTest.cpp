/*
 * Checks how HashAckService writes a server list as text, and when it announces one. The helpers
 * build configuration entries from addresses, and the tests pass these to serverListText or
 * updateAck. The listener is created before the service is updated, so that no early announcement
 * is missed, and settle() then gives the texts heard, in order.
 */
#include "service/ack/HashAckService.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include "DownloadListAnnouncements.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

plat::Value udpAddress(const std::string& host, int udpPort) {
    return plat::Value{{"host", host}, {"udp_port", udpPort}};
}

// Each inner array becomes one item of the list, so {{a, b}, {c}} gives two items: the text puts |
// between the items and a comma between a and b.
std::shared_ptr<const AckConfigEntity> entry(const std::string& id, const std::vector<plat::Array>& items) {
    plat::Array list;
    for (const plat::Array& addresses : items) list.push_back(plat::Value{{"address", addresses}});
    return std::make_shared<const AckConfigEntity>(
        AckConfigEntity::initWithData(plat::Value{{"serverid", id}, {"list", std::move(list)}}));
}

}  // namespace

TEST(HashAckService, ListTextOfEntries) {
    const struct {
        std::shared_ptr<const AckConfigEntity> entry;
        std::string text;
    } cases[] = {
        {entry("18", {{udpAddress("1.2.3.4", 6610)}}), ";18:1.2.3.4:6610;"},
        {entry("18", {{udpAddress("a", 1), udpAddress("b", 2)}, {udpAddress("c", 3)}}), ";18:a:1,b:2|c:3;"},
        {entry("70", {{}, {}}), ";70:|;"},
        // A host that would change the list's meaning is left out.
        {entry("18", {{udpAddress("a;99:1|", 1), udpAddress("b", 2)}, {udpAddress("c,d", 3)}}), ";18:b:2|;"},
        {entry("18", {{udpAddress("a\nb", 1), udpAddress("::1", 2), udpAddress("b", 2)}}), ";18:b:2;"},
    };
    for (const auto& c : cases) EXPECT_EQ(HashAckService::serverListText(*c.entry), c.text);
}

// Lists are compared per service id: the same address under 70 is announced although 18 already
// had it. The repeat for 18 is silent, and port 6611 makes its list a new one, so four updates
// give three texts.
TEST(HashAckService, AnnouncesNewAndChangedListsOnce) {
    test::DownloadListAnnouncements heard;
    HashAckService service;
    service.updateAck(entry("18", {{udpAddress("host", 6610)}}));
    service.updateAck(entry("18", {{udpAddress("host", 6610)}}));
    service.updateAck(entry("70", {{udpAddress("host", 6610)}}));
    service.updateAck(entry("18", {{udpAddress("host", 6611)}}));
    EXPECT_EQ(heard.settle(), (std::vector<std::string>{";18:host:6610;", ";70:host:6610;", ";18:host:6611;"}));
    EXPECT_TRUE(heard.onMainThread);
}

TEST(HashAckService, OtherServicesAndEmptyEntriesAreIgnored) {
    test::DownloadListAnnouncements heard;
    HashAckService service;
    service.updateAck(entry("10002", {{udpAddress("host", 1)}}));
    service.updateAck(entry("18", {}));
    service.updateAck(nullptr);
    EXPECT_TRUE(heard.settle().empty());
    // Nothing was stored either: the first real list is still announced.
    service.updateAck(entry("18", {{}, {}}));
    EXPECT_EQ(heard.settle(), std::vector<std::string>{";18:|;"});
}

// The 4 threads make 200 equal updates, and one announcement may come of them. The threads are
// joined before settle(), so that no update is still to come.
TEST(HashAckService, ConcurrentUpdatesAnnounceEachListOnce) {
    test::DownloadListAnnouncements heard;
    HashAckService service;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&service] {
            for (int i = 0; i < 50; ++i) service.updateAck(entry("18", {{udpAddress("host", 6610)}}));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(heard.settle(), std::vector<std::string>{";18:host:6610;"});
}
