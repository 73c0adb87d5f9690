/*
 * Runs the singer search of `PortraitDAL` and picks the avatar address out of the reply,
 * completing with either an address or an error.
 */
#include "library/lookup/AvatarBLL.h"

#include "library/lookup/LookupReplies.h"
#include "library/lookup/PortraitDAL.h"

#include <utility>

void AvatarBLL::getAvatarWithSingerName(const std::optional<std::string>& singerName,
                                        const std::optional<std::string>& /*singerID*/,
                                        CompleteHandler completeHandler) const {
    PortraitDAL().getPortraitsWithSingerName(
        singerName, [completeHandler = std::move(completeHandler)](const plat::Value& reply, const auto& error) {
            auto url = avatarURLFromReply(reply);
            // An address wins over an error passed with it; with neither, the unusable-reply error
            // fills the gap.
            if (url) return completeHandler(url, std::nullopt);
            completeHandler(std::nullopt, error ? error : lookupReplyUnusable());
        });
}
