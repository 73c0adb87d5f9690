/*
 * Turns a service entry into one line of text and announces it when it differs from the last text
 * for that id. updateAck filters the entries, has serverListText build the line, and compares it
 * under the lock with the one in `dicServerList`.
 */
#include "service/ack/HashAckService.h"

#include "foundation/LogHelper.h"
#include "foundation/sync/AutoLocker.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"

#include <algorithm>

namespace {

constexpr const char* kHashAckServiceLogModule = "HashAckService";

bool fitsTheGrammar(const std::string& host) {
    return std::none_of(host.begin(), host.end(), [](char c) {
        // Where char is signed, byte 0xC3 is -61 and would pass for a control character; the cast
        // lets non-ASCII bytes through.
        const auto byte = static_cast<unsigned char>(c);
        return c == ';' || c == '|' || c == ',' || c == ':' || byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

std::string HashAckService::serverListText(const AckConfigEntity& entry) {
    // Service "18" with addresses a:80 and b:80 in one item and c:90 in the next gives
    // ";18:a:80,b:80|c:90;".
    std::string text = ";" + entry.serverId + ":";
    bool firstItem = true;
    for (const AckListItem& item : entry.ackList) {
        // Written even if the item ends up without addresses, so the items keep their positions.
        if (!firstItem) text += "|";
        firstItem = false;
        bool firstAddress = true;
        for (const AckAddressItem& address : item.addresses) {
            if (!fitsTheGrammar(address.host)) {
                PLIMO_LOG_ERROR(kHashAckServiceLogModule, "address of service %s left out: its host breaks the list",
                                entry.serverId.c_str());
                continue;
            }
            if (!firstAddress) text += ",";
            // Cleared only for an address that is kept, so skipping the first one leaves no
            // leading comma.
            firstAddress = false;
            text += address.host + ":" + std::to_string(address.udpPort);
        }
    }
    return text + ";";
}

void HashAckService::updateAck(const std::shared_ptr<const AckConfigEntity>& entry) {
    if (!entry || entry->ackList.empty() || (entry->serverId != "18" && entry->serverId != "70")) return;
    std::string text = serverListText(*entry);
    const AutoLocker<std::mutex> locker(lock);
    std::string& stored = dicServerList[entry->serverId];
    // The text is at least ";18:;", so it differs from the empty string of a new id and the first
    // one is announced.
    if (stored == text) return;
    stored = text;
    // Posted from a main-queue block instead of here, where an observer calling updateAck would
    // block on the lock this thread holds.
    plat::DispatchQueue::main()->async([text = std::move(text)] {
        plat::NotificationCenter::defaultCenter().post(kAckServiceCenterNotificationDownloadListDidResponse, {},
                                                       plat::Value{{"downloadIPList", text}});
    });
}
