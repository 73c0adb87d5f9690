/*
 * Tests the path from an opened song to PCM: choosing a decoder, deciding the output format,
 * reading blocks with their times, seeking and ending. Songs go through an extractor, whose first
 * track is handed to the decoder factory together with the wanted format, and the factory writes
 * the decided format back. Decoded blocks may still be in the codec's own format, so the helper
 * converts them as needed before comparing. Other tests cover raw PCM side files, PCM supplied by
 * host callbacks, DSD passed through undecoded, and the format and clock rules on their own.
 */
#include "engine/media/decoder/AudioDecoder.h"
#include "engine/media/decoder/DecodeClock.h"
#include "engine/media/decoder/DsdTransform.h"
#include "engine/media/decoder/FFMPEGAudioDecoder.h"
#include "engine/media/decoder/IPodDecoder.h"
#include "engine/media/decoder/OutputFormat.h"
#include "engine/media/decoder/PCMDecoder.h"
#include "engine/media/extractor/FFMPEGExtractor.h"
#include "engine/record/AudioTypeInfo.h"
#include "engine/record/DecodeInfo.h"
#include "engine/resample/FFMPEGResampler.h"

#include "support/DsfFile.h"
#include "support/GeneratedMedia.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace PlimoPlayer {
namespace {

using test::generatedMedia;

// A rate or channel count of 0 and a sample format of -1 leave that choice to the decoder; the
// default format 1 is packed 16-bit.
AudioParams wanted(int rate, int channels, int sampleFormat = 1) {
    AudioParams params;
    params.sampleRate = rate;
    params.channels = channels;
    params.sampleFormat = sampleFormat;
    return params;
}

// Members are destroyed in reverse order, so the decoder goes before the extractor that owns its
// track. Keep the extractor declared first.
struct Opened {
    std::unique_ptr<FFMPEGExtractor> extractor;
    std::unique_ptr<AudioDecoder> decoder;
    AudioParams params;
};

Opened openDecoder(const std::filesystem::path& path, AudioParams params, int audioType = 0) {
    Opened opened;
    opened.extractor = FFMPEGExtractor::create(path.c_str());
    // A file that cannot be opened leaves the decoder null too, so callers need only check the
    // decoder.
    if (!opened.extractor) return opened;
    MediaSource* track = opened.extractor->getTrack(0);
    AudioTypeInfo_ info;
    info.audioType = audioType;
    track->setAudioTypeInfo(info);
    opened.params = params;
    // Passes the stored params, not the argument, because create overwrites them with the decided
    // output format that the tests then read.
    opened.decoder = AudioDecoder::create(track, &opened.params, &info);
    return opened;
}

// Decodes to the end the way the output does: each block converted to the
// decided format when it differs. Answers interleaved s16 bytes.
std::vector<char> decodeAll(AudioDecoder& decoder, const AudioParams& out, std::vector<std::int64_t>* times = nullptr) {
    std::vector<char> pcm;
    std::unique_ptr<FFMPEGResampler> resampler;
    // Bounds the loop, so a decoder that never reports its end fails the comparison instead of
    // hanging the run.
    for (int guard = 0; guard < 100000; ++guard) {
        int size = 0, status = 0;
        std::int64_t pts = 0;
        FrameFormat frame;
        EngineBytes block = decoder.read(&size, &pts, &status, &frame, nullptr, nullptr);
        // Any status but kOk stops the decoding, yet only end of stream counts as a proper finish.
        if (status != AudioDecoder::kOk) {
            EXPECT_EQ(status, AudioDecoder::kEndOfStream);
            break;
        }
        // An ok status without a block is no error, merely a read that yielded nothing yet.
        if (!block) continue;
        if (times != nullptr) times->push_back(pts);
        // Built from what this block reports about itself, since that can differ from the decided
        // output.
        AudioParams in = wanted(frame.sampleRate, frame.channels, frame.sampleFormat);
        if (in.sampleRate == out.sampleRate && in.channels == out.channels && in.sampleFormat == out.sampleFormat) {
            pcm.insert(pcm.end(), block.get(), block.get() + size);
            continue;
        }
        // One resampler serves successive blocks and is replaced only when the input format
        // changes.
        if (!resampler || !resampler->matchesInput(&in)) resampler = std::make_unique<FFMPEGResampler>(&in, &out);
        int length = 0;
        EngineBytes converted = resampler->resample(block.get(), size, &length);
        EXPECT_TRUE(converted);
        if (converted) pcm.insert(pcm.end(), converted.get(), converted.get() + length);
    }
    return pcm;
}

TEST(AudioDecoderTest, DecodesBitExactAgainstTheFfmpegProgram) {
    struct Case {
        const char* name;
        std::vector<std::string> inputArgs;
    };
    for (const Case& c : {Case{"tone.wav", {}}, Case{"tone.flac", {}}, Case{"tagged.mp3", {}}}) {
        SCOPED_TRACE(c.name);
        const auto& path = generatedMedia(c.name);
        Opened opened = openDecoder(path, wanted(44100, 2));
        ASSERT_TRUE(opened.decoder);
        EXPECT_TRUE(opened.decoder->isPCMOutput());
        EXPECT_EQ(opened.params.sampleRate, 44100);
        const std::vector<char> ours = decodeAll(*opened.decoder, opened.params);
        const std::vector<char> theirs = test::decodeWithFfmpeg(path, c.inputArgs, {"-ac", "2", "-ar", "44100"});
        // Keeps two empty or very short results from passing as equal.
        ASSERT_GT(theirs.size(), 100000u);
        EXPECT_EQ(ours.size(), theirs.size());
        // Compared as a plain truth value, so that a mismatch does not print both whole buffers;
        // the size check above gives the useful numbers.
        EXPECT_TRUE(ours == theirs);
    }
}

TEST(AudioDecoderTest, Mp3UsesTheFloatDecoderAndAacIsFlagged) {
    Opened mp3 = openDecoder(generatedMedia("tagged.mp3"), wanted(44100, 2));
    ASSERT_TRUE(mp3.decoder);
    EXPECT_FALSE(mp3.decoder->isAAC());
    FrameFormat frame;
    int status = 0;
    EngineBytes block;
    // Early reads may yield no block, so up to ten are tried. Size and time are passed as null
    // because the caller may leave them out.
    for (int i = 0; i < 10 && !block; ++i)
        block = mp3.decoder->read(nullptr, nullptr, &status, &frame, nullptr, nullptr);
    ASSERT_TRUE(block);
    EXPECT_EQ(frame.sampleFormat, 8);       // float planar: the float decoder's
    EXPECT_EQ(mp3.params.sampleFormat, 1);  // the engine's 16 bits all the same

    Opened aac = openDecoder(generatedMedia("tone.m4a"), wanted(44100, 2));
    ASSERT_TRUE(aac.decoder);
    EXPECT_TRUE(aac.decoder->isAAC());
}

TEST(AudioDecoderTest, OutputFormatFollowsTheAudioTypeRules) {
    struct Case {
        const char* name;
        int audioType;
        AudioParams request;
        int rate;
        int channels;
        int sampleFormat;
        int bits;
    };
    const AudioParams open = wanted(0, 0, -1);
    // With audio type 1 the bit depth is filled in, and low rates are raised: tone22050.wav comes
    // out at 44100 and tone16000.wav at 48000. With type 0 the depth stays 0, 16-bit output is
    // chosen, and the rate is brought into range, as 6000 to 8000 or 96000 to 48000. A fully
    // specified request, as in the last case, is kept.
    for (const Case& c : {
             Case{"tone22050.wav", 1, open, 44100, 1, 1, 16},
             Case{"tone16000.wav", 1, open, 48000, 1, 1, 16},
             Case{"tagged.mp3", 1, open, 44100, 2, 1, 16},  // s16 planar becomes packed
             Case{"tone.m4a", 1, open, 44100, 2, 2, 32},    // float planar becomes s32
             Case{"tone96000.flac", 0, open, 48000, 1, 1, 0},
             Case{"tone6000.wav", 0, open, 8000, 1, 1, 0},
             Case{"six.flac", 0, open, 44100, 2, 1, 0},
             Case{"tone.wav", 0, wanted(22050, 1, 1), 22050, 1, 1, 0},
         }) {
        SCOPED_TRACE(c.name);
        Opened opened = openDecoder(generatedMedia(c.name), c.request, c.audioType);
        ASSERT_TRUE(opened.decoder);
        EXPECT_EQ(opened.params.sampleRate, c.rate);
        EXPECT_EQ(opened.params.channels, c.channels);
        EXPECT_EQ(opened.params.sampleFormat, c.sampleFormat);
        EXPECT_EQ(opened.params.bitsPerSample, c.bits);
        // The decoder must report the same rate as the one written back to the caller's params.
        EXPECT_EQ(opened.decoder->outputParams().sampleRate, c.rate);
    }
}

TEST(AudioDecoderTest, ExclusionMaskMovesToTheFirstFreePair) {
    const CodecFormat codec{44100, 2, 1, 16};
    AudioParams request = wanted(0, 0);
    request.exclude(44100, 2);
    AudioParams decided = decideOutputFormat(request, 0, codec);
    // The codec's own 44100 Hz stereo is barred, so the rate moves up while the channel count
    // stays.
    EXPECT_EQ(decided.sampleRate, 48000);
    EXPECT_EQ(decided.channels, 2);
    // Exclusions add up on the same request: both 44100 and 48000 stereo are now barred.
    request.exclude(48000, 2);
    decided = decideOutputFormat(request, 0, codec);
    EXPECT_EQ(decided.sampleRate, 48000);
    // The choice falls to 48000 mono, although 44100 mono is not excluded either, so the order of
    // the search matters here.
    EXPECT_EQ(decided.channels, 1);
    // A rate outside the table is never moved.
    decided = decideOutputFormat(wanted(12000, 2), 0, codec);
    EXPECT_EQ(decided.sampleRate, 12000);
    // Native output ignores the mask.
    decided = decideOutputFormat(request, 1, codec);
    EXPECT_EQ(decided.sampleRate, 44100);
    EXPECT_EQ(decided.channels, 2);
}

TEST(AudioDecoderTest, TimesFollowTheSamplesAndSeeksLandNearTheTarget) {
    Opened opened = openDecoder(generatedMedia("tone.flac"), wanted(44100, 2));
    ASSERT_TRUE(opened.decoder);
    std::vector<std::int64_t> times;
    decodeAll(*opened.decoder, opened.params, &times);
    ASSERT_GT(times.size(), 5u);
    EXPECT_EQ(times.front(), 0);
    // Times must rise strictly: two blocks with the same time would fail as well.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
    // Times are in microseconds and mark the start of a block, so the last one falls short of the
    // 2 s end by up to a block's length.
    EXPECT_NEAR(times.back(), 2000000, 120000);

    // After the end, a seek starts decoding again.
    const ReadOptions seek(1000, ReadOptions::kSeekTo);
    int size = 0, status = 0;
    std::int64_t pts = 0;
    EngineBytes block;
    for (int i = 0; i < 10 && !block; ++i) {
        // The seek goes with the first read only; repeating it would send every later read back to
        // the target.
        block = opened.decoder->read(&size, &pts, &status, nullptr, nullptr, i == 0 ? &seek : nullptr);
        ASSERT_EQ(status, AudioDecoder::kOk);
    }
    ASSERT_TRUE(block);
    EXPECT_GT(size, 0);
    // The seek is given as 1000 ms, the time comes back in microseconds. The block must start at
    // or before the target, by less than 120 ms.
    EXPECT_LE(pts, 1000000);
    EXPECT_GT(pts, 1000000 - 120000);
}

TEST(AudioDecoderTest, ByteSeekPutsRestartedTimesBackOnTheSongTimeline) {
    DecodeClock clock;
    // With a seek target of 0 the demuxer's time passes through unchanged.
    EXPECT_EQ(clock.blockTime(200000, 0), 200000);
    EXPECT_EQ(clock.blockTime(200000, 60000), 60200000);  // byte seek to 60,000 ms; demuxer restarts at 0.2 s
    // The offset of 60,000,000 found at the seek is kept for later blocks: 226122 + 60000000 =
    // 60226122.
    EXPECT_EQ(clock.blockTime(226122, 60000), 60226122);
    clock.advance(60226122, 1152, 44100);
    // With no time from the demuxer, the clock answers where the last block ended: 1152 frames at
    // 44100 Hz last 26122 microseconds, which gives 60252244.
    EXPECT_EQ(clock.blockTime(std::nullopt, 60000), 60226122 + 1152 * 1000000LL / 44100);
    // A demuxer that keeps true times after the seek gets no offset.
    EXPECT_EQ(clock.blockTime(30100000, 30000), 30100000);
    // With false as the last argument the same kind of early time gets no offset, whatever the
    // target.
    EXPECT_EQ(clock.blockTime(200000, 30000, false), 200000);
}

TEST(AudioDecoderTest, DsdBlocksAreDeinterleavedAndBitReversed) {
    // One whole block plus ten bytes, so that the short tail is tested too.
    std::vector<std::uint8_t> in(kDsdBlockSize + 10);
    // 37 is odd, so any 256 consecutive bytes are all different and a misplaced byte cannot match
    // by chance.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 1);
    // Works bit by bit, independently of the code under test: 0x01 becomes 0x80.
    const auto reversed = [](std::uint8_t b) {
        std::uint8_t r = 0;
        for (int bit = 0; bit < 8; ++bit) r |= static_cast<std::uint8_t>(((b >> bit) & 1) << (7 - bit));
        return r;
    };
    std::vector<std::uint8_t> out(in.size());
    transformDsd(in.data(), static_cast<int>(in.size()), true, out.data());
    // Within a full block, even-numbered input bytes fill the first half of the output and
    // odd-numbered ones the second.
    for (int i = 0; i < kDsdBlockSize / 2; ++i) {
        ASSERT_EQ(out[static_cast<std::size_t>(i)], reversed(in[static_cast<std::size_t>(2 * i)])) << i;
        ASSERT_EQ(out[static_cast<std::size_t>(kDsdBlockSize / 2 + i)],
                  reversed(in[static_cast<std::size_t>(2 * i + 1)]))
            << i;
    }
    // A tail shorter than a block keeps its byte order; only the bits in each byte are reversed.
    for (std::size_t i = kDsdBlockSize; i < in.size(); ++i) EXPECT_EQ(out[i], reversed(in[i])) << i;
    // With the flag off the bytes are copied as they are, without even the split into halves.
    transformDsd(in.data(), static_cast<int>(in.size()), false, out.data());
    EXPECT_EQ(out, in);
}

TEST(AudioDecoderTest, DsfPassesThroughUndecoded) {
    test::TempDir dir;
    const auto path = dir / "tone.dsf";
    const std::vector<std::uint8_t> data = test::writeDsf(path, 4);
    // Confirms with an outside tool that the generated file really is LSB-first planar DSD before
    // the decoder is judged by it.
    EXPECT_EQ(test::probeMedia(path)["codec_name"], "dsd_lsbf_planar");
    Opened opened = openDecoder(path, wanted(0, 0));
    ASSERT_TRUE(opened.decoder);
    EXPECT_FALSE(opened.decoder->isPCMOutput());
    std::vector<std::uint8_t> passed;
    int status = AudioDecoder::kOk;
    // Stops at the first status other than ok, which the last check needs; the limit of 100
    // prevents an endless loop.
    for (int i = 0; i < 100 && status == AudioDecoder::kOk; ++i) {
        int size = 0;
        EngineBytes block = opened.decoder->read(&size, nullptr, &status, nullptr, nullptr, nullptr);
        if (block) passed.insert(passed.end(), block.get(), block.get() + size);
    }
    EXPECT_EQ(passed, data);                        // LSB-first bytes go out unchanged
    EXPECT_EQ(status, AudioDecoder::kEndOfStream);  // and the song ends
}

// Gives each test a fresh side file of 48000 bytes, at 8000 samples a second and 2 bytes a sample,
// or 16000 bytes per second. Byte i holds i % 251, and since 251 does not divide the 4096-byte
// block size, the values reveal which offset a block came from.
class PCMDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "side.pcm";
        std::ofstream file(path_, std::ios::binary);
        for (int i = 0; i < 48000; ++i) file.put(static_cast<char>(i % 251));  // 3 s at 8000 Hz mono
        info_.audioType = 3;
        info_.sampleRate = 8000;
        info_.channels = 1;
        std::strcpy(info_.url, path_.c_str());
    }

    test::TempDir dir_;
    std::filesystem::path path_;
    AudioTypeInfo_ info_;
};

TEST_F(PCMDecoderTest, ReadsBlocksAndSeeksByByteOffset) {
    AudioParams params = wanted(8000, 1);
    auto decoder = AudioDecoder::create(nullptr, &params, &info_);
    ASSERT_TRUE(dynamic_cast<PCMDecoder*>(decoder.get()));
    int size = 0, status = 0;
    std::int64_t pts = -1;
    EngineBytes block = decoder->read(&size, &pts, &status, nullptr, nullptr, nullptr);
    ASSERT_TRUE(block);
    EXPECT_EQ(size, PCMDecoder::kBlockSize);
    EXPECT_EQ(pts, 0);
    block = decoder->read(&size, &pts, &status, nullptr, nullptr, nullptr);
    // The second block starts at byte 4096, which at 16000 bytes a second is 256000 microseconds.
    EXPECT_EQ(pts, 4096LL * 1000000 / 16000);

    const ReadOptions seek(1500, ReadOptions::kSeekTo);
    block = decoder->read(&size, &pts, &status, nullptr, nullptr, &seek);
    ASSERT_TRUE(block);
    EXPECT_EQ(pts, 1500000);
    // 1500 ms at 16000 bytes a second is byte 24000, whose value is 155.
    EXPECT_EQ(block.get()[0], static_cast<std::uint8_t>(24000 % 251));
    EXPECT_EQ(block.get()[1], static_cast<std::uint8_t>(24001 % 251));

    int blocks = 0;
    while (decoder->read(&size, &pts, &status, nullptr, nullptr, nullptr)) ++blocks;
    // The read after the seek took 4096 of the remaining 24000 bytes. The other 19904 make four
    // full blocks and one of 3520, so the division rounds up to 5.
    EXPECT_EQ(blocks, (48000 - 24000 - 4096 + 4095) / 4096);
    EXPECT_EQ(status, AudioDecoder::kEndOfStream);
    EXPECT_EQ(size, 0);
}

TEST_F(PCMDecoderTest, MissingSideFileEndsAtOnce) {
    std::strcpy(info_.url, (dir_ / "missing.pcm").c_str());
    PCMDecoder decoder(wanted(8000, 1), info_);
    // Starts at 7 so that the check for 0 proves the decoder wrote it.
    int size = 7, status = 0;
    EXPECT_EQ(decoder.read(&size, nullptr, &status, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(status, AudioDecoder::kEndOfStream);
}

TEST_F(PCMDecoderTest, DurationFromTheFileSize) {
    // 48000 bytes / (8000 * 1 * 2) = 3 s; two channels halve it.
    EXPECT_EQ(pcmDurationMs(path_.c_str(), 8000, 1, 16), 3000);
    EXPECT_EQ(pcmDurationMs(path_.c_str(), 8000, 2, 16), 1500);
    // A zero rate, channel count or bit depth would make the divisor zero, so the answer is 0, as
    // for a missing file.
    EXPECT_EQ(pcmDurationMs(path_.c_str(), 0, 1, 16), 0);
    EXPECT_EQ(pcmDurationMs(path_.c_str(), 8000, 0, 16), 0);
    EXPECT_EQ(pcmDurationMs(path_.c_str(), 8000, 1, 0), 0);
    EXPECT_EQ(pcmDurationMs((dir_ / "missing.pcm").c_str(), 8000, 1, 16), 0);
}

TEST(AudioDecoderFactoryTest, PicksTheDecoderByAudioTypeAndTrack) {
    auto extractor = FFMPEGExtractor::create(generatedMedia("tone.wav").c_str());
    ASSERT_TRUE(extractor);
    MediaSource* track = extractor->getTrack(0);
    struct Case {
        int type;
        bool withTrack;
        const char* expected;
    };
    // A track leads to the FFmpeg decoder even for type 3. Without one the type decides: 7 is
    // FFmpeg, 2 the host, 3 the side file, while 0 and 1 give no decoder at all.
    for (const Case& c :
         {Case{7, false, "ffmpeg"}, Case{0, true, "ffmpeg"}, Case{3, true, "ffmpeg"}, Case{2, false, "host"},
          Case{3, false, "pcm"}, Case{0, false, "none"}, Case{1, false, "none"}}) {
        AudioTypeInfo_ info;
        info.audioType = c.type;
        AudioParams params = wanted(44100, 2);
        auto decoder = AudioDecoder::create(c.withTrack ? track : nullptr, &params, &info);
        const char* kind = !decoder                                           ? "none"
                           : dynamic_cast<FFMPEGAudioDecoder*>(decoder.get()) ? "ffmpeg"
                           : dynamic_cast<IPodDecoder*>(decoder.get())        ? "host"
                           : dynamic_cast<PCMDecoder*>(decoder.get())         ? "pcm"
                                                                              : "other";
        EXPECT_STREQ(kind, c.expected) << c.type << " " << c.withTrack;
    }
    // Without a track the media library's decoder stays unopened and ends.
    AudioTypeInfo_ info;
    info.audioType = 7;
    AudioParams params = wanted(44100, 2);
    auto unopened = AudioDecoder::create(nullptr, &params, &info);
    int status = 0;
    EXPECT_EQ(unopened->read(nullptr, nullptr, &status, nullptr, nullptr, nullptr), nullptr);
    // An unopened decoder reports an error, not the end of the stream that a missing side file
    // gives.
    EXPECT_EQ(status, MediaSource::kError);
}

// Stands in for the host: static functions serve as plain callbacks, and the object itself travels
// through the user pointer.
struct Host {
    int reads = 0;
    static std::uint8_t* read(void* user, int* size, std::int64_t* pts, int* status, ReadOptions*) {
        auto* host = static_cast<Host*>(user);
        ++host->reads;
        *size = 100;
        *pts = 42;
        *status = 0;
        auto block = allocateEngineBytes(100);
        std::memset(block.get(), 9, 100);
        // Release hands ownership of the block to the caller, so the memory must come from
        // allocateEngineBytes to be freed the matching way.
        return block.release();
    }
    static int rate(void*) { return 22050; }
    static int channels(void*) { return 1; }
};

TEST(IPodDecoderTest, PassesOnTheHostsPcmAndFormat) {
    Host host;
    // Holds a bare pointer to host, which is declared first and so outlives both this and the
    // decoder.
    _DecodeInfo info{&host, &Host::read, &Host::rate, &Host::channels};
    IPodDecoder decoder(wanted(0, 2));
    decoder.setDecodeInfo(&info);
    // The wanted rate was 0, so the host's rate fills it in.
    EXPECT_EQ(decoder.outputParams().sampleRate, 22050);
    EXPECT_EQ(decoder.outputParams().channels, 2);  // set by the caller, kept
    int size = 0, status = -1;
    std::int64_t pts = 0;
    FrameFormat frame;
    AudioParams params;
    EngineBytes block = decoder.read(&size, &pts, &status, &frame, &params, nullptr);
    ASSERT_TRUE(block);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(pts, 42);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(block.get()[99], 9);
    EXPECT_EQ(frame.sampleRate, 22050);
    // The frame describes the PCM as the host delivers it, mono, even though the decided output
    // has two channels.
    EXPECT_EQ(frame.channels, 1);
    EXPECT_EQ(params.sampleRate, 22050);
    // One read makes exactly one call to the host, so nothing is fetched ahead.
    EXPECT_EQ(host.reads, 1);
}

}  // namespace
}  // namespace PlimoPlayer
