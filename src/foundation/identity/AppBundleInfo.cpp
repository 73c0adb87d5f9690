#include "foundation/identity/AppBundleInfo.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 1> kMpegAudio = {"mp3"};
constexpr std::array<std::string_view, 1> kFlac = {"flac"};
constexpr std::array<std::string_view, 1> kWave = {"wav"};
constexpr std::array<std::string_view, 3> kAiff = {"aiff", "aif", "aifc"};
constexpr std::array<std::string_view, 2> kMpeg4Audio = {"m4a", "aac"};
constexpr std::array<std::string_view, 2> kOgg = {"ogg", "opus"};
constexpr std::array<std::string_view, 1> kApe = {"ape"};
constexpr std::array<std::string_view, 1> kWma = {"wma"};

constexpr std::array<AppBundleInfo::DocumentType, 8> kDocumentTypes = {{
    {"MP3 Audio", kMpegAudio},
    {"FLAC Audio", kFlac},
    {"WAVE Audio", kWave},
    {"AIFF Audio", kAiff},
    {"MPEG-4 Audio", kMpeg4Audio},
    {"Ogg Audio", kOgg},
    {"Monkey's Audio", kApe},
    {"Windows Media Audio", kWma},
}};

}  // namespace

const AppBundleInfo& AppBundleInfo::main() {
    static constexpr AppBundleInfo bundle{
        .identifier = "com.zq.mac.plimo",
        .name = "plimo",
        .shortVersionString = "2.4.5",
        .version = "1",
        .documentTypes = kDocumentTypes,
    };
    return bundle;
}
