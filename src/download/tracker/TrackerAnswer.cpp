/*
 * Turns a tracker's parsed reply and the transport's error into one TrackerAnswer. The three
 * readers share small helpers that accept loosely typed values, such as a number sent as text.
 * Each looks for a usable address first and then picks the error that says most about the failure.
 * They keep no state, so they can be tried with a hand-made reply.
 */
#include "download/tracker/TrackerAnswer.h"

#include "platform/text/TextNumber.h"

#include <algorithm>
#include <cctype>

namespace {

bool present(const plat::Value& value) { return !value.isAbsent() && !value.isNull(); }

// A number, or the leading number of a text; 0 otherwise.
std::int64_t integerOf(const plat::Value& value) {
    if (value.isNumber()) return value.toInt();
    if (value.isString()) return plat::longLongValueOf(value.stringRef());
    return 0;
}

std::uint64_t sizeOf(const plat::Value& value) {
    // Negative sizes become 0 before the cast; otherwise -1 would turn into a huge unsigned size.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(integerOf(value), 0));
}

bool isAddress(const plat::Value& value) { return value.isString() && !value.stringRef().empty(); }

// A non-empty list of addresses, or nothing.
std::optional<std::vector<std::string>> addressList(const plat::Value& value) {
    // One empty or non-text entry rejects the whole list, so callers never have to check single
    // addresses.
    if (!value.isArray() || value.size() == 0 || !std::ranges::all_of(value.array(), isAddress)) return std::nullopt;
    std::vector<std::string> list;
    for (const plat::Value& address : value.array()) list.push_back(address.stringRef());
    return list;
}

std::string lowerCased(std::string_view text) {
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

TrackerAnswer failure(plat::Error error) { return {std::nullopt, 0, std::move(error)}; }

std::optional<std::string> cloudAddress(const plat::Value& url) {
    if (isAddress(url)) return url.stringRef();
    // A numeric address is accepted too and handed on as its text.
    if (url.isInteger() || url.isReal()) return url.description();
    return std::nullopt;
}

}  // namespace

TrackerAnswer songTrackerAnswer(const plat::Value& reply, const std::optional<plat::Error>& transportError) {
    const std::int64_t status = integerOf(reply["status"]);
    if (status == 1) {
        auto urls = addressList(reply["url"]);
        // Status 1 without a usable list or a size falls through to the errors below. A size that
        // is present but unreadable still succeeds, as 0.
        if (urls && present(reply["fileSize"])) return {std::move(urls), sizeOf(reply["fileSize"]), std::nullopt};
    }
    if (status == 2) return failure(plat::Error(kTrackerPurchaseDomain, 2));
    if (status == 3 || status == 4) return failure(plat::Error(kTrackerForbiddenDomain, status));
    // The tracker's own refusals above win over the transport error, which in turn wins over the
    // general one. That last one carries the status as its code and the whole reply.
    if (transportError) return failure(*transportError);
    return failure(plat::Error(kTrackerErrorDomain, status, reply));
}

TrackerAnswer mvTrackerAnswer(const plat::Value& reply, const std::optional<plat::Error>& transportError,
                              std::string_view fileHash) {
    // The reply files its entry under the lower-case hash, so "AB12" is looked up as "ab12".
    const plat::Value& entry = reply["data"][lowerCased(fileHash)];
    if (!entry.isDictionary()) {
        if (transportError) return failure(*transportError);
        return failure(plat::Error(kTrackerErrorDomain, -1, reply));
    }
    const plat::Value& first = entry["downurl"];
    if (!isAddress(first) || !present(entry["filesize"])) return failure(plat::Error(kTrackerErrorDomain, -1, reply));
    std::vector<std::string> urls{first.stringRef()};
    // Backups follow the preferred address. They are optional: a missing or malformed list leaves
    // just the first.
    if (const auto backups = addressList(entry["backupdownurl"])) {
        urls.insert(urls.end(), backups->begin(), backups->end());
    }
    // A usable address wins over a transport error, which is still passed along; the song reader
    // drops it instead.
    return {std::move(urls), sizeOf(entry["filesize"]), transportError};
}

TrackerAnswer cloudTrackerAnswer(const plat::Value& reply, const std::optional<plat::Error>& transportError) {
    // "data" without a usable address reads as no "data", so the caller
    // always gets an address or an error.
    if (const plat::Value& data = reply["data"]; data.isDictionary()) {
        if (auto url = cloudAddress(data["url"])) {
            return {std::vector<std::string>{std::move(*url)}, sizeOf(data["fileSize"]), transportError};
        }
    }
    // Reached without a usable address, so a code that is present counts as a failure even when it
    // is 0, and comes before the transport error.
    if (const plat::Value& code = reply["error_code"]; present(code)) {
        return failure(plat::Error(kTrackerReturnErrorDomain, integerOf(code), reply));
    }
    if (transportError) return failure(*transportError);
    return failure(plat::Error(kTrackerUnknownErrorDomain, -1, reply));
}

std::string trackerLogText(const plat::Error& error) {
    return "Error Domain=" + error.domain() + " Code=" + std::to_string(error.code());
}
