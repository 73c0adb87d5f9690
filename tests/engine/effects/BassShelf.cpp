/*
 * Gets reference gains for the bass boost's shelf from a separate python3 process. Each case
 * becomes one comma-separated argument, the script prints one magnitude per argument, and the
 * printed lines are read back in the order of the cases. The gains are linear, not in decibels.
 */
#include "BassShelf.h"

#include "support/Process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace test {

namespace {

// For each argument "rate,strength,frequency".
const char* const kResponseScript = R"(
import cmath, math, sys
for case in sys.argv[1:]:
    rate, strength, f = map(float, case.split(','))
    w = 2 * math.pi * 145 / rate
    A = 10 ** (0.35 * strength / 40)
    c = math.cos(w)
    t = math.sin(w) * math.sqrt((A * A + 1) / 7 - (A - 1) ** 2)
    a0 = (A + 1) + (A - 1) * c + t
    b = [A * ((A + 1) - (A - 1) * c + t), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - t)]
    a = [a0, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - t]
    z = cmath.exp(-2j * math.pi * f / rate)
    print(abs((b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)))
)";

}  // namespace

// One Python run for all cases: starting the interpreter is the slow part.
std::vector<double> bassShelfResponse(const std::vector<ResponseCase>& cases) {
    std::vector<std::string> argv = {"python3", "-c", kResponseScript};
    for (const ResponseCase& c : cases) {
        // std::to_string writes six decimals, so 44100, 500 and 62.5 become 44100,500,62.500000.
        argv.push_back(std::to_string(c.rate) + "," + std::to_string(c.strength) + "," + std::to_string(c.frequency));
    }
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0);
    std::istringstream lines(result.output);
    std::vector<double> gains;
    // Reading stops at the first text that is not a number, which the count check then reports.
    for (double gain; lines >> gain;) gains.push_back(gain);
    EXPECT_EQ(gains.size(), cases.size());
    return gains;
}

}  // namespace test
