#pragma once

#include "platform/value/Error.h"
#include "platform/value/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the three trackers' replies mean to the download centre. Every answer
// is either a non-empty address list (first entry preferred) with the size in
// bytes (0 when the reply gave none usable: the engine learns it from the
// server), or no list, size 0 and an error. The transport's error is what
// TrackerDAL handed over with the reply; a reply is a parsed JSON object or
// absent. A value of the wrong type counts as absent.

struct TrackerAnswer {
    std::optional<std::vector<std::string>> urls;
    std::uint64_t fileSize = 0;
    std::optional<plat::Error> error;
};

inline constexpr const char* kTrackerErrorDomain = "Tracker error";
/// The song must be bought, and then downloaded one by one.
inline constexpr const char* kTrackerPurchaseDomain = "表示需要购买资源，此时需要走3.2（计费歌曲）单个下载";
/// The service forbids the application this resource.
inline constexpr const char* kTrackerForbiddenDomain = "禁止APP获取此资源";
inline constexpr const char* kTrackerReturnErrorDomain = "Tracker return error";
inline constexpr const char* kTrackerUnknownErrorDomain = "Tracker unknow error";

/// The song tracker: {"status": 1 (number or text), "url": [texts],
/// "fileSize": size}; status 2 asks for a purchase, 3 and 4 forbid.
TrackerAnswer songTrackerAnswer(const plat::Value& reply, const std::optional<plat::Error>& transportError);
/// The video tracker: {"data": {lower-case hash: {"downurl": text,
/// "backupdownurl": [texts], "filesize": size}}}.
TrackerAnswer mvTrackerAnswer(const plat::Value& reply, const std::optional<plat::Error>& transportError,
                              std::string_view fileHash);
/// The cloud-file tracker: {"data": {"url": text or number, "fileSize":
/// size}}, or {"error_code": code}.
TrackerAnswer cloudTrackerAnswer(const plat::Value& reply, const std::optional<plat::Error>& transportError);

/// An error as the tracker's log lines show it: domain and code only, since
/// the user information of a transport error holds the request URL with the
/// user's token.
std::string trackerLogText(const plat::Error& error);
