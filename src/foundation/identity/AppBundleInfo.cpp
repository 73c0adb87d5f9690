/*
 * Holds the application's bundle declaration as compile-time constants and hands it out by
 * reference. Each document type joins a display name to two spans over the arrays below, one of
 * extensions and one of media types. Spans and string views own nothing, so the arrays need static
 * storage, which namespace scope gives them.
 */
#include "foundation/identity/AppBundleInfo.h"

#include <array>

namespace {

// The count is written by hand: one too small fails to compile, one too large leaves an empty
// entry at the end, which readers of the span would then see.
constexpr std::array<std::string_view, 1> kMpegAudio = {"mp3"};
constexpr std::array<std::string_view, 1> kFlac = {"flac"};
constexpr std::array<std::string_view, 1> kWave = {"wav"};
constexpr std::array<std::string_view, 3> kAiff = {"aiff", "aif", "aifc"};
constexpr std::array<std::string_view, 2> kMpeg4Audio = {"m4a", "aac"};
constexpr std::array<std::string_view, 2> kOgg = {"ogg", "opus"};
constexpr std::array<std::string_view, 1> kApe = {"ape"};
constexpr std::array<std::string_view, 1> kWma = {"wma"};
constexpr std::array<std::string_view, 3> kMpeg4Video = {"mp4", "m4v", "mov"};
constexpr std::array<std::string_view, 2> kMatroskaVideo = {"mkv", "webm"};

// Not matched by position with the extensions: FLAC has one extension and two media types.
constexpr std::array<std::string_view, 1> kMpegAudioTypes = {"audio/mpeg"};
constexpr std::array<std::string_view, 2> kFlacTypes = {"audio/flac", "audio/x-flac"};
constexpr std::array<std::string_view, 2> kWaveTypes = {"audio/wav", "audio/x-wav"};
constexpr std::array<std::string_view, 3> kAiffTypes = {"audio/aiff", "audio/x-aiff", "audio/x-aifc"};
constexpr std::array<std::string_view, 3> kMpeg4AudioTypes = {"audio/mp4", "audio/x-m4a", "audio/aac"};
constexpr std::array<std::string_view, 4> kOggTypes = {"audio/ogg", "audio/x-vorbis+ogg", "audio/opus",
                                                       "audio/x-opus+ogg"};
constexpr std::array<std::string_view, 1> kApeTypes = {"audio/x-ape"};
constexpr std::array<std::string_view, 1> kWmaTypes = {"audio/x-ms-wma"};
constexpr std::array<std::string_view, 3> kMpeg4VideoTypes = {"video/mp4", "video/x-m4v", "video/quicktime"};
constexpr std::array<std::string_view, 2> kMatroskaVideoTypes = {"video/x-matroska", "video/webm"};

// The videos are the user's own, for the music-video page.
constexpr std::array<AppBundleInfo::DocumentType, 10> kDocumentTypes = {{
    {"MP3 Audio", kMpegAudio, kMpegAudioTypes},
    {"FLAC Audio", kFlac, kFlacTypes},
    {"WAVE Audio", kWave, kWaveTypes},
    {"AIFF Audio", kAiff, kAiffTypes},
    {"MPEG-4 Audio", kMpeg4Audio, kMpeg4AudioTypes},
    {"Ogg Audio", kOgg, kOggTypes},
    {"Monkey's Audio", kApe, kApeTypes},
    {"Windows Media Audio", kWma, kWmaTypes},
    {"MPEG-4 Video", kMpeg4Video, kMpeg4VideoTypes},
    {"Matroska Video", kMatroskaVideo, kMatroskaVideoTypes},
}};

}  // namespace

const AppBundleInfo& AppBundleInfo::main() {
    // Changing the identifier changes the machine id derived from it. The version text also picks
    // the channel: "2.4.5" becomes 245, which is odd, so 1009.
    static constexpr AppBundleInfo bundle{
        .identifier = "com.zq.mac.plimo",
        .name = "plimo",
        .shortVersionString = "2.4.5",
        .version = "1",
        .documentTypes = kDocumentTypes,
    };
    return bundle;
}
