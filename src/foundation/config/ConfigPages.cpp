/*
 * Follows the server's cursors page by page, merging each profile into one result, and gives
 * either the whole merge or an error alone.
 */
#include "foundation/config/ConfigPages.h"

#include "foundation/TypeConversion.h"
#include "foundation/guarded/GuardedDictionary.h"

#include <string>

namespace {

ConfigPages failed(std::string message) {
    return {{}, BaseError::errorWithDomainErrorCode(kZQErrorDomainTypeServer, -1, std::move(message))};
}

}  // namespace

ConfigPages collectConfigPages(std::int64_t cursor, const ConfigPageRequestFactory& makeRequest) {
    ConfigPages pages;
    for (int page = 1;; ++page) {
        std::optional<BaseError> error;
        const plat::Value reply = makeRequest()->downLoadConfigWithCursorId(cursor, error);
        if (error) return {{}, std::move(error)};

        const plat::Dictionary& data = dictionaryForKeyZQSafe(reply.dictionary(), "data").dictionary();
        for (const auto& [key, value] : dictionaryForKeyZQSafe(data, "profile").dictionary()) {
            pages.profile.set(key, value);
        }
        if (!asBool(numberForKeyZQSafe(data, "need_next_time"))) return pages;

        const std::int64_t next = asLongLong(numberForKeyZQSafe(data, "cursor_id"));
        // This catches a repeat of the last cursor; a longer cycle such as 5, 7, 5, 7 runs on
        // until the page limit.
        if (next == cursor) return failed("configuration pages repeat cursor " + std::to_string(cursor));
        // Tested after need_next_time, so a page 100 that asks for no more still succeeds.
        if (page == kMaxConfigPages) {
            return failed("configuration pages go on past " + std::to_string(kMaxConfigPages));
        }
        cursor = next;
    }
}
