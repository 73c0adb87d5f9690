/*
 * Both searches go through `search`, which differs between them only in the path component and the
 * record. It joins the address, sends the record and reports one parsed reply or one error.
 */
#include "library/lookup/PortraitDAL.h"

#include "service/config/NetworkConfig.h"

#include <utility>

namespace {

std::optional<std::string> searchAddress(const char* component) {
    auto base = NetworkConfig::shared().urlByKey(PortraitDAL::kURLKey);
    if (!base) return std::nullopt;
    if (!base->ends_with('/')) *base += '/';
    return *base + component;
}

void search(const char* component, const plat::Dictionary& record, LookupHandler completeHandler) {
    sendLookupRequest(
        searchAddress(component), record,
        [completeHandler = std::move(completeHandler)](const plat::Bytes& body, const auto& error, bool isLast) {
            // An error rejects the try even if a body came with it. Before the last try nothing is
            // reported, so the handler isn't called early for a failure that a later try may make
            // good.
            if (error || body.empty()) {
                if (isLast) completeHandler({}, error ? error : lookupReplyUnusable());
                return false;
            }
            std::optional<plat::Error> parseError;
            const plat::Value reply = parsedLookupReply(body, &parseError);
            // A body that does not parse still ends the lookup: the handler gets the parse error
            // and the try counts as accepted.
            completeHandler(reply, parseError);
            return true;
        });
}

}  // namespace

void PortraitDAL::getPortraitsWithSongHash(const std::optional<std::string>& songHash,
                                           const std::optional<std::string>& fileName,
                                           const std::optional<std::string>& audioId,
                                           LookupHandler completeHandler) const {
    search("audio",
           {{"audio_id", audioId.value_or("")}, {"filename", fileName.value_or("")}, {"hash", songHash.value_or("")}},
           std::move(completeHandler));
}

void PortraitDAL::getPortraitsWithSingerName(const std::optional<std::string>& singerName,
                                             LookupHandler completeHandler) const {
    search("author", {{"author_id", ""}, {"author_name", singerName.value_or("")}}, std::move(completeHandler));
}
