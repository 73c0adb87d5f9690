/*
 * Checks sample-rate, channel and layout conversion, together with the format description it takes
 * and the 16-bit volume scaling. The helpers build formats and interleaved 16-bit input and turn
 * returned byte blocks back into samples. Lengths passed to and from the resampler are in bytes,
 * while the checks count samples or frames, hence the factors of 2 and 4. A resampler carries
 * state from one call to the next, so the order and number of calls affect the output.
 */
#include "engine/resample/FFMPEGResampler.h"
#include "engine/resample/Volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace PlimoPlayer {
namespace {

AudioParams format(int rate, int channels, int sampleFormat = 1) {
    AudioParams params;
    params.sampleRate = rate;
    params.channels = channels;
    params.sampleFormat = sampleFormat;
    return params;
}

// A 440 Hz tone of amplitude 10000 with the same value in each channel of a frame. The result
// holds frames * channels samples and starts at zero.
std::vector<std::int16_t> sine(int frames, int channels, int rate) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 440 * i / rate));
        for (int c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

std::vector<std::int16_t> asSamples(const EngineBytes& block, int length) {
    // length is in bytes, so 400 gives 200 samples. Copying avoids reading the byte block through
    // a pointer of another type.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length) / 2);
    std::memcpy(samples.data(), block.get(), samples.size() * 2);
    return samples;
}

TEST(AudioParamsTest, DefaultsAndExclusionBits) {
    const AudioParams params;
    EXPECT_EQ(params.sampleRate, 0);
    EXPECT_EQ(params.channels, 0);
    EXPECT_EQ(params.sampleFormat, 1);
    EXPECT_EQ(params.bitRate, 64000);
    EXPECT_EQ(params.exclusionMask, 0);
    // The bit is an index chosen by rate and channel count together; a pair that has none gives
    // -1.
    EXPECT_EQ(AudioParams::exclusionBit(8000, 1), 0);
    EXPECT_EQ(AudioParams::exclusionBit(44100, 2), 11);
    EXPECT_EQ(AudioParams::exclusionBit(48000, 2), 13);
    EXPECT_EQ(AudioParams::exclusionBit(12000, 2), -1);
    EXPECT_EQ(AudioParams::exclusionBit(48000, 6), -1);
}

TEST(FFMPEGResamplerTest, ConvertingIntoTheCallersBufferMatchesNewBlocks) {
    struct Case {
        int inRate, inChannels, outRate, outChannels;
    };
    // The cases lower the rate, raise it, raise it while going from mono to stereo, and change
    // only the channel count.
    for (const Case c :
         {Case{48000, 2, 44100, 2}, Case{44100, 2, 48000, 2}, Case{22050, 1, 44100, 2}, Case{44100, 2, 44100, 1}}) {
        SCOPED_TRACE(testing::Message() << c.inRate << "/" << c.inChannels << " to " << c.outRate << "/"
                                        << c.outChannels);
        const AudioParams in = format(c.inRate, c.inChannels);
        const AudioParams out = format(c.outRate, c.outChannels);
        // Two resamplers with equal formats get the same calls, so their states stay in step and
        // their output can be compared sample by sample. Sharing one would let each call disturb
        // the next.
        FFMPEGResampler byBlock(&in, &out);
        FFMPEGResampler intoBuffer(&in, &out);
        std::vector<std::uint8_t> kept;
        std::vector<std::int16_t> blocks;
        std::vector<std::int16_t> buffered;
        const auto input = sine(1000, c.inChannels, c.inRate);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
        const int size = static_cast<int>(input.size() * 2);
        // Repeated calls also compare what is carried over between blocks, which a single call
        // would miss.
        for (int call = 0; call < 5; ++call) {
            int length = 0;
            const EngineBytes block = byBlock.resample(bytes, size, &length);
            // A call may return no block; then nothing is appended, and the other resampler must
            // add nothing either for the totals to match.
            if (block) {
                const auto samples = asSamples(block, length);
                blocks.insert(blocks.end(), samples.begin(), samples.end());
            }
            // Asked before the conversion, while this resampler still stands where the other one
            // stood before its call, so the bound has to cover the length just produced.
            const int bound = intoBuffer.maxOutputBytes(size);
            ASSERT_GE(bound, length) << "the bound holds the whole conversion";
            // The buffer only grows, so it can be larger than this call needs. The returned byte
            // count, not the buffer size, tells where the samples end.
            kept.resize(std::max(kept.size(), static_cast<std::size_t>(bound)));
            const int converted = intoBuffer.resampleInto(bytes, size, kept.data(), static_cast<int>(kept.size()));
            const auto* samples = reinterpret_cast<const std::int16_t*>(kept.data());
            buffered.insert(buffered.end(), samples, samples + converted / 2);
        }
        EXPECT_EQ(buffered, blocks);
        // Missing input and too small a buffer both report zero bytes. A frame here takes 2 bytes
        // in mono and 4 in stereo, so one byte holds neither.
        EXPECT_EQ(intoBuffer.resampleInto(nullptr, size, kept.data(), static_cast<int>(kept.size())), 0);
        EXPECT_EQ(intoBuffer.resampleInto(bytes, size, kept.data(), 1), 0) << "no room for one frame";
    }
}

TEST(FFMPEGResamplerTest, RateChangeStartsWithSilenceOnlyOnce) {
    const AudioParams in = format(44100, 2);
    const AudioParams out = format(48000, 2);
    FFMPEGResampler resampler(&in, &out);
    ASSERT_TRUE(resampler.isValid());
    EXPECT_TRUE(resampler.matchesInput(&in));
    EXPECT_FALSE(resampler.matchesInput(&out));
    // 4410 frames at 44100 Hz last a tenth of a second, which makes 4800 frames at 48000 Hz.
    const auto input = sine(4410, 2, 44100);
    int length = 0;
    const EngineBytes first = resampler.resample(reinterpret_cast<const std::uint8_t*>(input.data()),
                                                 static_cast<int>(input.size() * 2), &length);
    ASSERT_TRUE(first);
    // Makes sure that the block reaches well past the 128 bytes of silence, so the loop below
    // stays inside it.
    ASSERT_GT(length, 128 + 4000);
    const auto firstSamples = asSamples(first, length);
    // 64 samples are 32 stereo frames, or 128 bytes.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(firstSamples[static_cast<std::size_t>(i)], 0) << i;
    // Four bytes make a stereo frame, so about 4832 frames are expected. The tolerance allows for
    // frames the rate filter holds back.
    EXPECT_NEAR(length / 4, 32 + 4800, 40);  // about 48000 / 44100 of the input

    const EngineBytes second = resampler.resample(reinterpret_cast<const std::uint8_t*>(input.data()),
                                                  static_cast<int>(input.size() * 2), &length);
    ASSERT_TRUE(second);
    const auto secondSamples = asSamples(second, length);
    // A tone passes through zero now and then, so a few zero samples are allowed; renewed silence
    // would make all 64 zero.
    int silent = 0;
    for (int i = 0; i < 64; ++i) silent += secondSamples[static_cast<std::size_t>(i)] == 0;
    EXPECT_LT(silent, 8);
}

TEST(FFMPEGResamplerTest, MonoSpreadToStereoKeepsItsLevel) {
    const AudioParams in = format(44100, 1);
    const AudioParams out = format(44100, 2);
    FFMPEGResampler resampler(&in, &out);
    // Includes both ends of the 16-bit range, where a gain above one would clip and a lower one
    // would show most.
    const std::vector<std::int16_t> input = {0, 1000, -1000, 20000, -20000, 32767, -32768, 12345};
    int length = 0;
    const EngineBytes block = resampler.resample(reinterpret_cast<const std::uint8_t*>(input.data()),
                                                 static_cast<int>(input.size() * 2), &length);
    ASSERT_TRUE(block);
    // Eight mono samples take 16 bytes and become eight stereo frames of 32 bytes.
    ASSERT_EQ(length, static_cast<int>(input.size() * 4));  // same rate: no leading silence
    const auto output = asSamples(block, length);
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_NEAR(output[2 * i], input[i], 2) << i;
        EXPECT_EQ(output[2 * i], output[2 * i + 1]) << i;
    }
}

TEST(FFMPEGResamplerTest, PlanarOutputHasItsPlanesBackToBack) {
    const AudioParams in = format(44100, 2);
    const AudioParams out = format(44100, 2, 6);  // s16 planar
    FFMPEGResampler resampler(&in, &out);
    std::vector<std::int16_t> input;
    for (int i = 0; i < 100; ++i) input.insert(input.end(), {1000, -1000});
    int length = 0;
    const EngineBytes block = resampler.resample(reinterpret_cast<const std::uint8_t*>(input.data()),
                                                 static_cast<int>(input.size() * 2), &length);
    ASSERT_TRUE(block);
    // 100 frames of two 16-bit channels take 400 bytes. Samples 0 to 99 are the first channel and
    // 100 to 199 the second, where interleaved output would alternate 1000 and -1000.
    ASSERT_EQ(length, 400);
    const auto output = asSamples(block, length);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(output[static_cast<std::size_t>(i)], 1000) << i;
        ASSERT_EQ(output[static_cast<std::size_t>(100 + i)], -1000) << i;
    }
}

TEST(FFMPEGResamplerTest, InvalidFormatsConvertNothing) {
    const std::vector<std::int16_t> input(100, 1);
    // In turn: no channels, a zero rate, and a sample format that is refused on the input side and
    // on the output side.
    for (const auto& [in, out] :
         {std::pair{format(44100, 0), format(44100, 2)}, std::pair{format(0, 2), format(44100, 2)},
          std::pair{format(44100, 2, 10), format(44100, 2)}, std::pair{format(44100, 2), format(44100, 2, -1)}}) {
        FFMPEGResampler resampler(&in, &out);
        EXPECT_FALSE(resampler.isValid());
        // Starts at a nonzero value to show that a failed conversion clears the length.
        int length = 7;
        EXPECT_EQ(resampler.resample(reinterpret_cast<const std::uint8_t*>(input.data()), 200, &length), nullptr);
        EXPECT_EQ(length, 0);
    }
    const AudioParams in = format(44100, 2);
    FFMPEGResampler valid(&in, &in);
    int length = 0;
    EXPECT_EQ(valid.resample(nullptr, 200, &length), nullptr);
    // Two bytes are only half a stereo frame, so there is nothing to convert.
    EXPECT_EQ(valid.resample(reinterpret_cast<const std::uint8_t*>(input.data()), 2, &length), nullptr);
}

TEST(VolumeTest, ClampsAndScalesWithTruncation) {
    EXPECT_EQ(Volume::clamp16(40000), 32767);
    EXPECT_EQ(Volume::clamp16(-40000), -32768);
    EXPECT_EQ(Volume::clamp16(-32768), -32768);
    EXPECT_EQ(Volume::clamp16(123), 123);

    std::vector<std::int16_t> samples = {20000, -20000, 3, -3, 100};
    // Eight bytes cover four samples. Doubling 20000 gives 40000, which is held at 32767 instead
    // of wrapping to a negative value.
    Volume::changeBufferVolume(reinterpret_cast<unsigned char*>(samples.data()), 8, 2.0f);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{32767, -32768, 6, -6, 100}));  // the fifth is past the length
    // Works on the samples already doubled above, so 6 and -6 come back to 3 and -3.
    Volume::changeBufferVolume(reinterpret_cast<unsigned char*>(samples.data()), 8, 0.5f);
    EXPECT_EQ(samples[2], 3);
    EXPECT_EQ(samples[3], -3);
    std::vector<std::int16_t> odd = {-3, 3};
    // -3 * 0.5 is -1.5, which truncates toward zero to -1; rounding down would give -2.
    Volume::changeBufferVolume(reinterpret_cast<unsigned char*>(odd.data()), 4, 0.5f);
    EXPECT_EQ(odd, (std::vector<std::int16_t>{-1, 1}));
    std::vector<std::int16_t> loud = {1000};
    // The product is about 1e33, far outside any integer type, so it has to be limited while still
    // a float: converting it first would be undefined.
    Volume::changeBufferVolume(reinterpret_cast<unsigned char*>(loud.data()), 2, 1e30f);
    EXPECT_EQ(loud[0], 32767);
    // Has no expectation: the test passes if a null buffer is simply tolerated.
    Volume::changeBufferVolume(nullptr, 8, 2.0f);
}

}  // namespace
}  // namespace PlimoPlayer
