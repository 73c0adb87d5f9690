/*
 * Writes samples to a WAV file and patches the header as the data grows. Opening derives the file
 * name from path and format, then either continues a file this process has already started or
 * writes a fresh 44-byte header. A write appends at the end and then goes back to the two size
 * fields, so dataBytes_ has to match the data in the file. Two process-wide tables under one mutex
 * decide the name and whether to continue.
 */
#include "platform/audio/WavAudioSink.h"

#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace plat {
namespace {

// The RIFF size field holds the data length plus the 36 header bytes that follow that field, so
// the data must stay 36 below the 32-bit limit.
constexpr std::uint32_t kLongestData = 0xFFFFFFFFu - 36;

static_assert(std::endian::native == std::endian::little, "WAV data is written as it lies in memory");

void put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
void put16(std::uint8_t* at, std::uint16_t v) { std::memcpy(at, &v, 2); }

// The first format each path was opened with in this process, and the
// files this process has started.
std::mutex writtenMutex;
std::map<std::filesystem::path, AudioFormat> firstFormats;
std::set<std::filesystem::path> started;

// For example, song.wav at 48000 Hz with 2 channels becomes song.48000Hz.2ch.wav in the same
// directory.
std::filesystem::path nameForFormat(const std::filesystem::path& path, const AudioFormat& format) {
    std::filesystem::path file = path;
    file.replace_filename(path.stem().string() + "." + std::to_string(format.sampleRate) + "Hz." +
                          std::to_string(format.channels) + "ch" + path.extension().string());
    return file;
}

}  // namespace

std::filesystem::path WavAudioSink::formatPath(const std::filesystem::path& path, const AudioFormat& format) {
    std::lock_guard lock(writtenMutex);
    // try_emplace leaves an existing entry alone, so the format that came first keeps the plain
    // path.
    const auto [first, added] = firstFormats.try_emplace(path, format);
    return first->second == format ? path : nameForFormat(path, format);
}

bool WavAudioSink::open(const AudioFormat& format) {
    if (format.channels <= 0) return false;
    channels_ = static_cast<std::size_t>(format.channels);
    pacer_.setFormat(format);
    const std::filesystem::path file = formatPath(path_, format);
    bool continues = false;
    {
        std::lock_guard lock(writtenMutex);
        continues = !started.insert(file).second;
    }
    // A file that cannot be reopened, or is too short to hold the size field, is started afresh.
    return (continues && append(file)) || start(file, format);
}

bool WavAudioSink::append(const std::filesystem::path& file) {
    file_.reset(std::fopen(file.c_str(), "r+b"));
    std::uint8_t field[4];
    // Offset 40 holds the data size, so counting goes on from what the earlier sink wrote.
    if (!file_ || std::fseek(file_.get(), 40, SEEK_SET) != 0 || std::fread(field, 1, 4, file_.get()) != 4) return false;
    std::memcpy(&dataBytes_, field, 4);
    return true;
}

bool WavAudioSink::start(const std::filesystem::path& file, const AudioFormat& format) {
    dataBytes_ = 0;
    file_.reset(std::fopen(file.c_str(), "wb"));
    if (!file_) return false;
    std::array<std::uint8_t, 44> header{};
    std::memcpy(&header[0], "RIFF", 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    put32(&header[16], 16);
    put16(&header[20], 1);  // integer PCM
    put16(&header[22], static_cast<std::uint16_t>(format.channels));
    put32(&header[24], static_cast<std::uint32_t>(format.sampleRate));
    put32(&header[28], static_cast<std::uint32_t>(format.sampleRate * format.bytesPerFrame()));
    put16(&header[32], static_cast<std::uint16_t>(format.bytesPerFrame()));
    put16(&header[34], 16);
    std::memcpy(&header[36], "data", 4);
    return std::fwrite(header.data(), 1, header.size(), file_.get()) == header.size() && updateSizes();
}

bool WavAudioSink::write(std::span<const std::int16_t> samples) {
    if (!file_) return false;
    // A part frame would move every later frame onto the wrong channel.
    samples = samples.first(samples.size() - samples.size() % channels_);
    const std::size_t bytes = samples.size_bytes();
    // The header counts in 32 bits: a recording stops before it would lie.
    if (bytes > kLongestData - dataBytes_) return false;
    // The seek is needed for each write, because updateSizes and append leave the position inside
    // or just after the header.
    if (std::fseek(file_.get(), 0, SEEK_END) != 0 || std::fwrite(samples.data(), 1, bytes, file_.get()) != bytes) {
        return false;
    }
    dataBytes_ += static_cast<std::uint32_t>(bytes);
    if (!updateSizes()) return false;
    if (realtime_) pacer_.wait(samples.size());
    return true;
}

bool WavAudioSink::updateSizes() {
    std::uint8_t field[4];
    put32(field, 36 + dataBytes_);
    if (std::fseek(file_.get(), 4, SEEK_SET) != 0 || std::fwrite(field, 1, 4, file_.get()) != 4) return false;
    put32(field, dataBytes_);
    if (std::fseek(file_.get(), 40, SEEK_SET) != 0 || std::fwrite(field, 1, 4, file_.get()) != 4) return false;
    return std::fflush(file_.get()) == 0;
}

}  // namespace plat
