#pragma once

#include <filesystem>
#include <memory>

namespace plat {
class Image;
}

/// The attached picture of a media file, decoded; none when the file cannot
/// be opened or carries none. Reads the file on the calling thread.
std::shared_ptr<plat::Image> attachedPicture(const std::filesystem::path& file);
