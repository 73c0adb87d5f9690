#pragma once

#include "platform/audio/AudioSink.h"
#include "platform/audio/RealtimePacer.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace plat {

/// Writes what is played to a 16-bit PCM WAV file, untimed or, `realtime`,
/// paced as a device would play it (silences included). The header's
/// sizes are brought up to date after every write, so the file is valid
/// whenever it is read. The file stands for one device for the whole
/// process: the first open starts it afresh, and a later sink on the same
/// path in the same format (a player that remakes its queue to seek, loop
/// or play the next song) goes on after what is already there. A WAV file
/// holds one format: sound in another one (a song at another rate) goes on
/// in a file of its own beside it, `formatPath`, started and continued the
/// same way, so nothing played is ever written over.
class WavAudioSink final : public AudioSink {
public:
    explicit WavAudioSink(std::filesystem::path path, bool realtime = false)
        : path_(std::move(path)), realtime_(realtime) {}
    bool open(const AudioFormat& format) override;
    bool write(std::span<const std::int16_t> samples) override;
    void pause() override { pacer_.restart(); }
    bool timed() const override { return realtime_; }
    double delay() const override { return pacer_.backlog(); }
    std::string name() const override { return "wav:" + path_.string() + (realtime_ ? ":realtime" : ""); }

    /// Where sound in `format` goes: `path` for the first format the process
    /// played into it, "STEM.RATEHz.CHANNELSch.EXT" beside it for any other.
    static std::filesystem::path formatPath(const std::filesystem::path& path, const AudioFormat& format);

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    bool start(const std::filesystem::path& file, const AudioFormat& format);
    bool append(const std::filesystem::path& file);
    bool updateSizes();

    const std::filesystem::path path_;
    const bool realtime_;
    RealtimePacer pacer_;
    std::size_t channels_ = 1;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::uint32_t dataBytes_ = 0;
};

}  // namespace plat
