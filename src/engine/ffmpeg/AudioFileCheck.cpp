/*
 * Sorts a local path into missing, unopenable, without audio or playable by running three checks
 * in turn and stopping at the first that fails. The demuxer probe comes last, so that its failure
 * speaks of the content and not of access to the file. No state is kept between calls.
 */
#include "engine/ffmpeg/AudioFileCheck.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fstream>
#include <memory>

namespace PlimoPlayer {
namespace {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

bool holdsAudio(const std::filesystem::path& file) {
    AVFormatContext* raw = nullptr;
    // A failed open frees the context itself, so the handle takes ownership only after success.
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return false;
    const std::unique_ptr<AVFormatContext, FormatCloser> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) return false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codec = context->streams[i]->codecpar;
        // A demuxer that guessed from the name alone finds no rate in the data.
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO && codec->sample_rate > 0) return true;
    }
    return false;
}

}  // namespace

std::optional<AudioFileProblem> audioFileProblem(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        // A lookup that fails for another reason than a missing file, such as a directory that may
        // not be searched, counts as Unreadable.
        return error && error != std::errc::no_such_file_or_directory ? AudioFileProblem::Unreadable
                                                                      : AudioFileProblem::NotFound;
    }
    if (!std::ifstream(file, std::ios::binary).is_open()) return AudioFileProblem::Unreadable;
    if (!holdsAudio(file)) return AudioFileProblem::NotAudio;
    return std::nullopt;
}

const char* audioFileProblemText(AudioFileProblem problem) {
    switch (problem) {
        case AudioFileProblem::NotFound: return "not found";
        case AudioFileProblem::Unreadable: return "cannot be read";
        case AudioFileProblem::NotAudio: return "not an audio file";
    }
    return "cannot be read";
}

}  // namespace PlimoPlayer
