/*
 * Makes test signals and reference answers by running outside programs and reading their results
 * back. Samples cross as headerless little-endian 16-bit data, through files in a temporary
 * directory or, from ffmpeg, over its output; the Python script's numbers come back as JSON. A
 * program that exits with an error is recorded as a test failure but does not end the test by
 * itself, so callers must expect empty or partial results then.
 */
#include "PitchSignal.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>

namespace test {

namespace {

Pcm fromS16le(const std::string& bytes) {
    Pcm pcm(bytes.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        // The casts to uint8_t keep a signed char with its top bit set from being sign-extended:
        // bytes FF 00 give 255, while an extended FF would flood the high byte and give -1. An odd
        // last byte is dropped by the division above.
        pcm[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return pcm;
}

Pcm readPcm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return fromS16le(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

void writePcm(const std::filesystem::path& path, const Pcm& pcm) {
    std::ofstream out(path, std::ios::binary);
    for (const int16_t s : pcm) {
        const char bytes[2] = {static_cast<char>(s & 0xff), static_cast<char>((s >> 8) & 0xff)};
        out.write(bytes, 2);
    }
}

}  // namespace

PitchSignal makePitchSignal(const PitchSignalRecipe& recipe) {
    nlohmann::json notes = nlohmann::json::array();
    for (const auto& [frequency, seconds] : recipe.notes) notes.push_back({frequency, seconds});
    const nlohmann::json request = {{"rate", recipe.rate},
                                    {"channels", recipe.channels},
                                    {"dbfs", recipe.dbfs},
                                    {"harmonics", recipe.harmonics},
                                    {"vibrato_hz", recipe.vibratoHz},
                                    {"vibrato_cents", recipe.vibratoCents},
                                    {"block", recipe.block},
                                    {"notes", notes}};
    const TempDir dir;
    const auto out = dir / "signal.raw";
    const ProcessResult result =
        runProcess({PLIMO_SCIPY_PYTHON, PLIMO_PITCH_ORACLE, "signal", request.dump(), out.string()});
    EXPECT_EQ(result.exitCode, 0) << "pitch_reference.py signal failed";
    PitchSignal signal;
    // A file that was not written reads as an empty signal. The JSON is parsed only after success,
    // because parse throws on malformed text.
    signal.pcm = readPcm(out);
    if (result.exitCode == 0) {
        const nlohmann::json answer = nlohmann::json::parse(result.output);
        signal.blockMeans = answer.at("means").get<std::vector<double>>();
        signal.modelPitches = answer.at("model").get<std::vector<double>>();
    }
    return signal;
}

Pcm lavfiMono(const std::string& expression, int rate, double seconds) {
    // The result ends in, for instance, :s=44100:d=1.000000. The expression goes in as it is, so
    // commas inside it must already be escaped, or ffmpeg takes them for filter separators.
    const std::string source =
        "aevalsrc=" + expression + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
    const ProcessResult result =
        runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-ac", "1", "-f", "s16le", "-"});
    EXPECT_EQ(result.exitCode, 0) << "ffmpeg could not make " << source;
    return fromS16le(result.output);
}

std::vector<YinReference> yinReference(const std::vector<Pcm>& frames, int rate) {
    const TempDir dir;
    const auto path = dir / "frames.raw";
    Pcm joined;
    // The frames are joined with nothing between them and no lengths are passed on, so each needs
    // the agreed 512 samples.
    for (const Pcm& frame : frames) joined.insert(joined.end(), frame.begin(), frame.end());
    writePcm(path, joined);
    const ProcessResult result =
        runProcess({PLIMO_SCIPY_PYTHON, PLIMO_PITCH_ORACLE, "yin", std::to_string(rate), path.string()});
    EXPECT_EQ(result.exitCode, 0) << "pitch_reference.py yin failed";
    std::vector<YinReference> answers;
    if (result.exitCode != 0) return answers;
    for (const auto& entry : nlohmann::json::parse(result.output)) {
        answers.push_back(
            {entry.at("d").get<std::vector<double>>(), entry.at("tau").get<int>(), entry.at("pitch").get<double>()});
    }
    return answers;
}

std::vector<double> trackReference(const Pcm& mono, int rate) {
    const TempDir dir;
    const auto path = dir / "mono.raw";
    writePcm(path, mono);
    const ProcessResult result =
        runProcess({PLIMO_SCIPY_PYTHON, PLIMO_PITCH_ORACLE, "track", std::to_string(rate), path.string()});
    EXPECT_EQ(result.exitCode, 0) << "pitch_reference.py track failed";
    if (result.exitCode != 0) return {};
    return nlohmann::json::parse(result.output).get<std::vector<double>>();
}

// An octave up is +1200 and a semitone down is -100. The reference must be above 0; an unvoiced
// frequency of 0 gives minus infinity, which fails any EXPECT_NEAR.
double cents(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }

}  // namespace test
