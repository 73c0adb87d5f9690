/*
 * Holds the process's one installed picture source and hands it out by reference. While none is
 * installed, callers get a fallback that answers inside the call itself, so a completion may run
 * before `lookup` or `load` returns.
 */
#include "player/controls/AlbumPictureSource.h"

namespace {

class NoAlbumPictures final : public AlbumPictureSource {
public:
    void lookup(const std::string&, const std::string&, const std::string&, LinkHandler handler) override {
        handler(std::nullopt);
    }
    void load(const std::string&, std::optional<plat::PixelSize>, PictureHandler handler) override { handler(nullptr); }
};

std::shared_ptr<AlbumPictureSource>& installedPictureSource() {
    static std::shared_ptr<AlbumPictureSource> source;
    return source;
}

}  // namespace

// The reference does not keep the source alive: fetch it anew for a later step, since `install`
// may have replaced it.
AlbumPictureSource& AlbumPictureSource::shared() {
    static NoAlbumPictures standIn;
    if (const auto& source = installedPictureSource()) return *source;
    return standIn;
}

void AlbumPictureSource::install(std::shared_ptr<AlbumPictureSource> source) {
    installedPictureSource() = std::move(source);
}
