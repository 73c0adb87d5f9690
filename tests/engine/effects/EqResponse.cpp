/*
 * Supplies reference values and measurements for the filter tests. The four response functions
 * hand a JSON list of cases to a Python script each and share one routine that runs it and parses
 * its output. jsonList writes numbers for such lists, while steadyGainDb works on recorded samples
 * and needs no script.
 */
#include "EqResponse.h"

#include "support/Process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace test {

namespace {

std::vector<std::vector<double>> runOracle(const char* script, const std::string& casesJson) {
    // One interpreter run for all cases: starting it is the slow part.
    const ProcessResult result = runProcess({PLIMO_SCIPY_PYTHON, script, casesJson});
    // A failure is recorded but parsing goes on, so callers can get fewer rows than cases.
    EXPECT_EQ(result.exitCode, 0) << "the response oracle needs python3-numpy and python3-scipy";
    std::vector<std::vector<double>> rows;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream numbers(line);
        rows.emplace_back();
        for (double value; numbers >> value;) rows.back().push_back(value);
    }
    return rows;
}

}  // namespace

std::vector<std::vector<double>> eqResponse(const std::string& casesJson) {
    return runOracle(PLIMO_EQ_ORACLE, casesJson);
}

std::vector<std::vector<double>> biquadResponse(const std::string& casesJson) {
    return runOracle(PLIMO_BIQUAD_ORACLE, casesJson);
}

std::vector<std::vector<double>> bassResponse(const std::string& casesJson) {
    return runOracle(PLIMO_BASS_ORACLE, casesJson);
}

std::vector<std::vector<double>> harmonicPolynomial(const std::string& casesJson) {
    return runOracle(PLIMO_CHEBYSHEV_ORACLE, casesJson);
}

std::string jsonList(const std::vector<double>& values) {
    std::ostringstream out;
    // 17 significant digits bring a double back unchanged from its text.
    out.precision(17);
    out << '[';
    for (size_t i = 0; i < values.size(); ++i) out << (i == 0 ? "" : ", ") << values[i];
    out << ']';
    return out.str();
}

double steadyGainDb(const std::vector<short>& input, const std::vector<short>& output, int channels, int channel,
                    int rate, double frequency, int first) {
    // Whole periods keep the result independent of phase. At 48000 Hz and 1000 Hz, 10030 available
    // frames give 208 periods, or 9984 frames. At least one period must fit.
    const int available = static_cast<int>(input.size()) / channels - first;
    const double periods = std::floor(available * frequency / rate);
    const int frames = static_cast<int>(std::lround(periods * rate / frequency));
    double in = 0.0;
    double out = 0.0;
    for (int f = first; f < first + frames; ++f) {
        const size_t at = static_cast<size_t>(f) * channels + channel;
        in += static_cast<double>(input[at]) * input[at];
        out += static_cast<double>(output[at]) * output[at];
    }
    // Ratio of energies, hence the factor 10: half the amplitude gives about -6 dB.
    return 10.0 * std::log10(out / in);
}

}  // namespace test
