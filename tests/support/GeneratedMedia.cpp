/*
 * Makes test media on demand with the ffmpeg program and reads media back through ffprobe and
 * ffmpeg, so tests have a second opinion to compare with. generatedMedia() looks a name up in one
 * shared store and, on a miss, has make() build the file from a recipe or a special case. The
 * store's mutex is held through the whole build, so two threads that ask for one name get one
 * file. A tool that fails shows up as a failed expectation of the running test.
 */
#include "support/GeneratedMedia.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace test {

namespace {

using Args = std::vector<std::string>;

// The arguments between runFfmpeg's fixed head and the output path, by file name. No recipe names
// an output container, so ffmpeg picks it from the name's extension; a new name needs a fitting
// one.
const std::map<std::string, Args>& recipes() {
    // "-shortest" ends a file with the shorter of its streams. The fixed seed in "noise20.wav"
    // gives the same noise on each run. In "mvcolours.mp4" three one-second strips of 320x90 are
    // joined in time and stacked on a white strip of 3 s, which makes 320x180; "-g 25" at 25
    // frames a second puts a keyframe at least at each second.
    static const std::map<std::string, Args> table = {
        {"tone.wav",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-ac", "2", "-c:a", "pcm_s16le"}},
        {"tone1.5s.wav",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5:sample_rate=44100", "-ac", "2", "-c:a", "pcm_s16le"}},
        {"mono.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-c:a", "pcm_s16le"}},
        {"tagged.mp3", {"-f",        "lavfi",
                        "-i",        "sine=frequency=440:duration=2:sample_rate=44100",
                        "-ac",       "2",
                        "-c:a",      "libmp3lame",
                        "-b:a",      "128k",
                        "-metadata", "artist=Track Singer",
                        "-metadata", "album_artist=Album Singer",
                        "-metadata", "title=A Tone",
                        "-metadata", "album=Tones",
                        "-metadata", "genre=Test",
                        "-metadata", "copyright=Nobody",
                        "-metadata", "comment=Made by the test"}},
        {"tagged.flac", {"-f",        "lavfi",
                         "-i",        "sine=frequency=440:duration=1:sample_rate=48000",
                         "-ac",       "2",
                         "-c:a",      "flac",
                         "-metadata", "artist=Flac Singer",
                         "-metadata", "album_artist=Flac Album Singer",
                         "-metadata", "title=Flac Tone",
                         "-metadata", "album=Flac Tones",
                         "-metadata", "genre=Chamber",
                         "-metadata", "copyright=Flac Rights"}},
        {"tagged.wav",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=22050", "-c:a", "pcm_s16le", "-metadata",
          "artist=Wave Singer", "-metadata", "album_artist=Wave Album Singer", "-metadata", "title=Wave Tone",
          "-metadata", "album=Wave Tones", "-metadata", "genre=Drone", "-metadata", "copyright=Wave Rights"}},
        {"long.flac",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=40:sample_rate=44100", "-ac", "2", "-c:a", "flac"}},
        {"long.mp3",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=40:sample_rate=44100", "-ac", "2", "-c:a", "libmp3lame",
          "-b:a", "192k"}},
        {"noise.flac", {"-f", "lavfi", "-i", "anoisesrc=d=2:c=white:r=44100:a=0.5", "-ac", "2", "-c:a", "flac"}},
        {"tone.flac",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-ac", "2", "-c:a", "flac"}},
        {"tone.m4a",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-ac", "2", "-c:a", "aac", "-b:a",
          "96k"}},
        {"tone.ogg",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-ac", "2", "-c:a", "libvorbis",
          "-metadata", "ALBUMARTIST=Vorbis Album Singer", "-metadata", "ARTIST=Vorbis Singer"}},
        {"movie.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=400:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=2:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"}},
        {"video.mp4", {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=1", "-c:v", "mpeg4"}},
        {"tone22050.wav",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=22050", "-c:a", "pcm_s16le"}},
        {"tone16000.wav",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=16000", "-c:a", "pcm_s16le"}},
        {"tone96000.flac", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=96000", "-c:a", "flac"}},
        {"noise20.wav",
         {"-f", "lavfi", "-i", "anoisesrc=d=20:c=white:r=44100:a=0.5:seed=7", "-ac", "2", "-c:a", "pcm_s16le"}},
        {"tone6000.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=6000", "-c:a", "pcm_s16le"}},
        {"mv.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=3:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"}},
        {"mvfast.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=3:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-movflags",
          "+faststart"}},
        {"mvsilent.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-c:v", "mpeg4", "-an"}},
        {"mvcolours.mp4",
         {"-f", "lavfi", "-i",
          "color=c=red:s=320x90:r=25:d=1[r];color=c=lime:s=320x90:r=25:d=1[g];color=c=blue:s=320x90:r=25:d=1[b];"
          "color=c=white:s=320x90:r=25:d=3[w];[r][g][b]concat=n=3[top];[top][w]vstack[out0]",
          "-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100", "-c:v", "libx264", "-pix_fmt",
          "yuv420p", "-g", "25", "-c:a", "aac", "-shortest", "-movflags", "+faststart"}},
        {"mvlong.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=60", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=60:sample_rate=8000", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-movflags",
          "+faststart"}},
        {"mvhuge.mp4",
         {"-f", "lavfi", "-i", "testsrc=size=4096x4096:rate=5:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
          "-pix_fmt", "yuv420p"}},
        {"six.flac",
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-af",
          "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "flac"}},
    };
    return table;
}

// What has been made so far and where it lies. `mutex` guards `made` and the making itself.
struct Store {
    std::mutex mutex;
    TempDir dir;
    std::map<std::string, std::filesystem::path> made;
};

// Built on first use. It takes no lock, so make() can call it while generatedMedia() holds the
// mutex.
Store& store() {
    static Store instance;
    return instance;
}

// "-nostdin" keeps ffmpeg from reading the test's own input and "-y" from asking before it
// overwrites. The output path goes last, since ffmpeg applies the options before a file name to
// that file.
void runFfmpeg(Args args, const std::filesystem::path& out) {
    Args argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out.string());
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << "ffmpeg failed making " << out;
}

// Called with the store's mutex held. It must not call generatedMedia() for a file it needs, as
// the mutex is not recursive and the thread would wait for itself.
void make(const std::string& name, const std::filesystem::path& path) {
    if (name == "noise.bin") {
        // The seed is fixed and the standard defines this generator's sequence, so the 65536 bytes
        // are the same on each run. Each byte is the low 8 bits of one 32-bit number.
        std::mt19937 random(12345);
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < 64 * 1024; ++i) file.put(static_cast<char>(random()));
        return;
    }
    if (name == "cover.mp3") {
        // An intermediate file in the same folder. It is not entered in `made`, so
        // generatedMedia("cover.png") would not find it.
        const auto picture = store().dir / "cover.png";
        runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1"}, picture);
        // Takes two inputs, so the picture has to exist before this run. Without the two "-map"
        // options ffmpeg would choose the streams itself; "attached_pic" marks the picture as a
        // cover, not as a video track.
        runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-i", picture.string(),
                   "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v", "png", "-id3v2_version", "3",
                   "-disposition:v", "attached_pic"},
                  path);
        return;
    }
    // Both calls return the same static table, so the iterator and end() belong together.
    const auto recipe = recipes().find(name);
    if (recipe == recipes().end()) {
        // A misspelt name fails the test here, and no file is made.
        ADD_FAILURE() << "no recipe for " << name;
        return;
    }
    runFfmpeg(recipe->second, path);
}

}  // namespace

// The reference stays valid for later calls: a std::map does not move its elements when others are
// added, and nothing is erased here.
const std::filesystem::path& generatedMedia(const std::string& name) {
    Store& s = store();
    // Held until the file is finished, so another thread never gets the path of a half-written
    // one. The price is that files are made one at a time.
    std::lock_guard lock(s.mutex);
    auto found = s.made.find(name);
    if (found != s.made.end()) return found->second;
    const auto path = s.dir / name;
    make(name, path);
    // The path is entered whether or not make() succeeded, so a failure is reported by the call
    // that met it and the tool is not run again for that name.
    return s.made.emplace(name, path).first->second;
}

// "nw=1" drops ffprobe's section lines, which leaves one "key=value" line for each fact. "a:0"
// limits the stream facts to the first audio stream, so a film's video codec does not appear as
// "codec_name".
std::map<std::string, std::string> probeMedia(const std::filesystem::path& path) {
    const ProcessResult result =
        runProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                    "format=duration,bit_rate,format_name:format_tags:stream=codec_name,sample_rate,channels", "-of",
                    "default=nw=1", path.string()});
    std::map<std::string, std::string> facts;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // Split at the first '=' only, so a value may hold more of them: "TAG:title=a=b" gives the
        // key "TAG:title" and the value "a=b". Lines without one are skipped, and for a repeated
        // key the first value stays.
        const auto equals = line.find('=');
        if (equals != std::string::npos) facts.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return facts;
}

// The samples come interleaved, two bytes each: one second at 44100 Hz in stereo is 44100 * 2 * 2
// = 176400 bytes.
std::vector<char> decodeWithFfmpeg(const std::filesystem::path& path, const std::vector<std::string>& inputArgs,
                                   const std::vector<std::string>& outputArgs) {
    // The order matters to ffmpeg: options before "-i" apply to the input, those after it to the
    // output. A "-ss" in inputArgs therefore seeks in the source before it is decoded.
    Args argv = {"ffmpeg", "-nostdin", "-loglevel", "error"};
    argv.insert(argv.end(), inputArgs.begin(), inputArgs.end());
    argv.insert(argv.end(), {"-i", path.string()});
    argv.insert(argv.end(), outputArgs.begin(), outputArgs.end());
    // "-" sends the raw samples to standard output, which has no file extension to choose a format
    // by, hence the explicit "s16le".
    argv.insert(argv.end(), {"-f", "s16le", "-"});
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0);
    return {result.output.begin(), result.output.end()};
}

}  // namespace test
