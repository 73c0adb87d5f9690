#pragma once

#include "service/ack/AckUpdateProtocol.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

/// Posted on the main queue, with user information {"downloadIPList": text},
/// when a download server list is new or changed.
inline constexpr const char* kAckServiceCenterNotificationDownloadListDidResponse =
    "AckServiceCenterNotificationDownloadListDidResponse";

/// Turns the entries of the download services 18 and 70 into the one-line
/// server list of the download management, ";18:host:port,host:port|host:port;",
/// and announces each new or changed list.
///
/// Threads: `updateAck` from any thread; the notification always comes on
/// the main thread.
class HashAckService : public AckUpdateProtocol {
public:
    void updateAck(const std::shared_ptr<const AckConfigEntity>& entry) override;

    /// The list text of an entry. An address whose host holds a character of
    /// the list's grammar (";", "|", ",", ":") or a control character is left
    /// out, so it cannot change what the list says.
    static std::string serverListText(const AckConfigEntity& entry);

private:
    std::map<std::string, std::string> dicServerList;  // guarded by lock
    const std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
};
