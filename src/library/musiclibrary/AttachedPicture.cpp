/*
 * Opens a media file with libavformat and returns the first attached picture that `plat::Image`
 * can decode, walking the streams in index order; nothing is cached between calls.
 */
#include "library/musiclibrary/AttachedPicture.h"

#include "engine/ffmpeg/FFmpegHandles.h"
#include "platform/graphics/Image.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <span>

std::shared_ptr<plat::Image> attachedPicture(const std::filesystem::path& file) {
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input frees the context itself, so returning before `input` takes
    // ownership leaks nothing.
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return nullptr;
    const PlimoPlayer::ffmpeg::InputPtr input(raw);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0) continue;
        const std::span<const std::uint8_t> bytes(stream->attached_pic.data,
                                                  static_cast<std::size_t>(stream->attached_pic.size));
        // An undecodable picture does not end the search; the next stream gets its turn.
        if (auto image = plat::Image::fromBytes(bytes)) return image;
    }
    return nullptr;
}
