#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test {

/// Media made with the ffmpeg program on first use, once per test run, in
/// one temporary folder. Names: "tone.wav" (2 s, 44100 Hz stereo s16),
/// "tone1.5s.wav" (the same, 1.5 s long),
/// "tagged.mp3" (with artist, album artist and other tags), "tagged.flac"
/// (48000 Hz) and "tagged.wav" (22050 Hz mono) with the same kinds of tags,
/// "cover.mp3"
/// (with an attached PNG picture), "tone.flac", "noise.flac" (2 s of white
/// noise, which compresses little), "tone.m4a", "tone.ogg",
/// "movie.mp4" (16x16 video at 400 fps and audio), "video.mp4" (video
/// only), "mv.mp4" (3 s of 160x120 video with audio), "mvfast.mp4" (the same
/// with its index first), "mvsilent.mp4" (3 s of video only), "mvcolours.mp4" (3 s of 320x180
/// H.264 at 25 fps whose upper half is red, then green, then blue for a
/// second each over an always white lower half, with a 440 Hz tone and its
/// index first), "mvlong.mp4" (60 s of 64x36 video with sound, index
/// first), "mvhuge.mp4" (1 s of 4096x4096 pictures, no sound), "tone22050.wav", "tone16000.wav", "tone96000.flac",
/// "tone6000.wav", "noise20.wav" (20 s of
/// white noise, no stretch of which repeats), "six.flac" (6 channels), "mono.wav", "noise.bin" (random
/// bytes), "long.flac" and "long.mp3" (40 s, 44100 Hz stereo).
const std::filesystem::path& generatedMedia(const std::string& name);

/// The first audio stream's and the container's facts by ffprobe, keyed
/// as ffprobe names them ("duration", "bit_rate", "sample_rate",
/// "channels", "codec_name", "format_name", "TAG:artist", ...).
std::map<std::string, std::string> probeMedia(const std::filesystem::path& path);

/// The whole file decoded by the ffmpeg program to s16le with the given
/// extra arguments (for instance {"-ac", "2", "-ar", "44100"}).
std::vector<char> decodeWithFfmpeg(const std::filesystem::path& path, const std::vector<std::string>& inputArgs,
                                   const std::vector<std::string>& outputArgs);

}  // namespace test
