/*
 * Fills in a song's rights and splits the privilege number into its four flags, so that number and
 * flags change together in setPrivilege.
 */
#include "foundation/user/ZQAuth.h"

ZQAuth::ZQAuth(std::string module, std::optional<std::string> albumID, bool isDownload, std::int64_t privilege)
    : ZQAuth(false, std::move(module), std::move(albumID), isDownload, privilege) {}

ZQAuth::ZQAuth(bool isEncrypt, std::string module, std::optional<std::string> albumID, bool isDownload,
               std::int64_t privilege)
    : isEncrypt_(isEncrypt) {
    setModule(std::move(module));
    setAlbumID(std::move(albumID));
    setIsDownload(isDownload);
    setPrivilege(privilege);
}

void ZQAuth::setPrivilege(std::int64_t privilege) {
    privilege_ = privilege;
    // A privilege of 10 is binary 1010, which sets downloadAsk and auditionAsk; 5 is 0101 and sets
    // both forbidden flags.
    downloadAsk_ = (privilege >> 3) & 1;
    downloadForbidden_ = (privilege >> 2) & 1;
    auditionAsk_ = (privilege >> 1) & 1;
    auditionForbidden_ = privilege & 1;
}
