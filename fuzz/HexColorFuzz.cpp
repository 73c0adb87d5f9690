// Colour texts come from pages and settings. Whatever the text, the colour's
// components are whole steps of 1/255 within 0…1 and the alpha is the one
// given; a "#" anywhere changes nothing.
#include "foundation/conveniences/ColorConveniences.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool isStep(double component) {
    if (component < 0 || component > 1) return false;
    const float steps = static_cast<float>(component) * 255.0f;
    return std::fabs(steps - std::round(steps)) < 1e-3f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const plat::Color color = colorFromHexString(text, 0.25);
    Require(isStep(color.red) && isStep(color.green) && isStep(color.blue));
    Require(color.alpha == 0.25);
    Require(colorFromHexString("#" + text + "#", 0.25) == color);
    return 0;
}
