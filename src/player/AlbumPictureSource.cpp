#include "player/AlbumPictureSource.h"

namespace {

class NoAlbumPictures final : public AlbumPictureSource {
public:
    void lookup(const std::string&, const std::string&, const std::string&, LinkHandler handler) override {
        handler(std::nullopt);
    }
    void load(const std::string&, PictureHandler handler) override { handler(nullptr); }
};

std::shared_ptr<AlbumPictureSource>& installed() {
    static std::shared_ptr<AlbumPictureSource> source;
    return source;
}

}  // namespace

AlbumPictureSource& AlbumPictureSource::shared() {
    static NoAlbumPictures standIn;
    if (const auto& source = installed()) return *source;
    return standIn;
}

void AlbumPictureSource::install(std::shared_ptr<AlbumPictureSource> source) { installed() = std::move(source); }
