// The song-information dictionary: the one form in which the native side
// describes a local file to the page.

#include "foundation/LogHelper.h"
#include "library/files/AudioTag.h"
#include "library/files/OpenFileWithPlimoManager.h"
#include "library/files/SongFileName.h"
#include "platform/runloop/Clock.h"
#include "platform/text/Utf16.h"
#include "player/playback/PlayingInfo.h"

#include <array>
#include <chrono>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSongInformationLogModule = "Get Song Info";
constexpr const char* kUnknownSinger = "未知歌手";
constexpr const char* kUnknownSong = "未知歌曲";

// The page's quality levels by the folder a file sits in; a later match wins.
int qualityOfPath(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, int>, 4> kFolders = {{
        {"/BQ/", 2},
        {"/HQ/", 3},
        {"/SQ/", 4},
        {"/Cloud/", 2},
    }};
    // There is no early exit, so table order decides: a path holding "/SQ/Cloud/" is set to 4 and
    // then ends as 2. A path with none of the folders stays 0.
    int quality = 0;
    for (const auto& [folder, level] : kFolders) {
        if (path.find(folder) != std::string_view::npos) quality = level;
    }
    return quality;
}

std::string albumText(const AudioTagRecord& record) {
    const std::string_view album(record.album);
    // Album text that is not valid UTF-8 becomes an empty string, so broken bytes do not reach the
    // dictionary.
    return plat::isValidUtf8(album) ? std::string(album) : std::string();
}

}  // namespace

plat::Value OpenFileWithPlimoManager::getSongInfoWithFilePath(const fs::path& file) {
    return getSongInfoWithFilePath(file, true);
}

plat::Value OpenFileWithPlimoManager::getSongInfoWithFilePath(const fs::path& file, bool needHash) {
    const std::string path = file.string();
    PLIMO_LOG_DEBUG(kSongInformationLogModule, "URL:%s", path.c_str());
    plat::Value info = plat::Value::mutableDictionary();
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    // The overload with an error code does not throw. When the size can't be read, both size keys
    // are left out rather than set to zero.
    if (!error) {
        info.set("size", size);
        info.set("fileSize", size);
    }

    // The result of the tag read is ignored, so the record starts out empty to give bit rate,
    // duration and album defined values in every case.
    AudioTagRecord record = AudioTagRecord::empty();
    // A file without readable tags is still a song to the page.
    readAudioTag(path.c_str(), &record);

    info.set("quality", qualityOfPath(path));
    info.set("bitrate", record.bitRate);
    info.set("duration", record.duration);

    // `extension()` includes the dot and `substr(1)` drops it. The check comes first because
    // `substr(1)` on an empty string throws.
    const std::string ext = file.has_extension() ? file.extension().string().substr(1) : std::string();
    const std::string name = file.filename().string();
    const SongFileName song = songFileName(name, ext);
    // "A-B.mp3" gives singer "A", `songName` "A-B" and `song_name` "B". "B.mp3" has no hyphen, so
    // `songName` is "B" while the singer and `song_name` get the unknown texts. The fallback is
    // for a missing part only: "-B.mp3" keeps an empty singer.
    const std::string singer = song.singer.value_or(kUnknownSinger);
    info.set("singerName", singer);
    info.set("author_name", singer);
    info.set("songName", song.baseName.empty() ? std::string(kUnknownSong) : song.baseName);
    info.set("song_name", song.title.value_or(kUnknownSong));
    const std::string album = albumText(record);
    info.set("album_name", album);
    info.set("albumName", album);
    info.set("album_audio_id", 0);
    info.set("audio_id", 0);
    info.set("path", path);
    info.set("ext", ext);
    info.set("name", name);

    // Without `needHash`, or when no hash can be made, both hash keys are still set, to an empty
    // string.
    const std::string hash = needHash ? PlayingInfo::getLocalHashWithPath(file).value_or("") : std::string();
    info.set("hash", hash);
    info.set("hash_std", hash);
    info.set("add_time",
             std::chrono::duration_cast<std::chrono::seconds>(plat::wallClockNow().time_since_epoch()).count());
    return info;
}
