#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The rights of one song, travelling with it to playback and download. The
/// four ask and forbidden flags follow the privilege bits.
/// Thread contract: a plain value; guarded by whoever holds it.
class ZQAuth {
public:
    /// No module, no album, not a download, privilege 0.
    ZQAuth() = default;
    ZQAuth(std::string module, std::optional<std::string> albumID, bool isDownload, std::int64_t privilege);
    /// The same with the song's encryption flag.
    ZQAuth(bool isEncrypt, std::string module, std::optional<std::string> albumID, bool isDownload,
           std::int64_t privilege);

    /// Stores the bits: bit 3 downloadAsk, bit 2 downloadForbidden, bit 1
    /// auditionAsk, bit 0 auditionForbidden.
    void setPrivilege(std::int64_t privilege);
    std::int64_t privilege() const { return privilege_; }

    bool isEncrypt() const { return isEncrypt_; }
    bool isDownload() const { return isDownload_; }
    void setIsDownload(bool isDownload) { isDownload_ = isDownload; }
    bool downloadAsk() const { return downloadAsk_; }
    bool downloadForbidden() const { return downloadForbidden_; }
    bool auditionAsk() const { return auditionAsk_; }
    bool auditionForbidden() const { return auditionForbidden_; }
    const std::string& module() const { return module_; }
    void setModule(std::string module) { module_ = std::move(module); }
    /// Nothing when the song has no album.
    const std::optional<std::string>& albumID() const { return albumID_; }
    void setAlbumID(std::optional<std::string> albumID) { albumID_ = std::move(albumID); }

private:
    bool isEncrypt_ = false;
    bool isDownload_ = false;
    bool downloadAsk_ = false;
    bool downloadForbidden_ = false;
    bool auditionAsk_ = false;
    bool auditionForbidden_ = false;
    std::string module_;
    std::optional<std::string> albumID_;
    std::int64_t privilege_ = 0;
};
