#pragma once

#include <string>
#include <vector>

namespace test {

/// Expected linear magnitude responses of the equalisers, computed by
/// eq_response.py from the filters' formulas with SciPy, independently of
/// the engine's code. `casesJson` is the script's JSON list of cases; the
/// result holds one row of magnitudes per case, one per frequency asked.
std::vector<std::vector<double>> eqResponse(const std::string& casesJson);

/// Coefficients and magnitude responses of cookbook biquads, computed by
/// biquad_response.py with SciPy. One row per case: b0 b1 b2 c1 c2
/// (divided by a0, c = -a/a0), then one linear magnitude per probe.
std::vector<std::vector<double>> biquadResponse(const std::string& casesJson);

/// Linear magnitude responses of the bass engine's paths (dynamic bass,
/// the mono bass component above 48 kHz, the equaliser), computed by
/// bass_response.py from the engine's coefficient table and formulas with
/// SciPy. One row per case, one magnitude per probe.
std::vector<std::vector<double>> bassResponse(const std::string& casesJson);

/// Power-series coefficients p0..p10 of the harmonic shaper's polynomial for
/// each level set of `casesJson` (a JSON list of ten-level lists), computed
/// by chebyshev_poly.py with NumPy's Chebyshev conversion. One row per set.
std::vector<std::vector<double>> harmonicPolynomial(const std::string& casesJson);

/// "[a, b, c]" for building case lists.
std::string jsonList(const std::vector<double>& values);

/// Gain in dB from `input` to `output` on one channel, over the whole
/// number of periods of `frequency` that fit after frame `first`.
double steadyGainDb(const std::vector<short>& input, const std::vector<short>& output, int channels, int channel,
                    int rate, double frequency, int first);

}  // namespace test
