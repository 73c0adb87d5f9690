#pragma once

#include "platform/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace test {

inline std::string argb(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

/// Checks pixels of a rendering; on a mismatch the rendering is written as
/// NAME.png in the test's working folder, so it can be looked at.
class PixelCheck {
public:
    PixelCheck(const plat::Image& image, std::string name) : image_(image), name_(std::move(name)) {}
    /// The check keeps a reference: the image must outlive it.
    PixelCheck(plat::Image&&, std::string) = delete;
    ~PixelCheck() {
        if (failed_) {
            image_.writePng(name_ + ".png");
            ADD_FAILURE() << "rendering written to " << name_ << ".png";
        }
    }

    void expect(int x, int y, unsigned expected, int tolerance = 0) {
        const unsigned actual = image_.pixel(x, y);
        bool close = true;
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = static_cast<int>((actual >> shift) & 0xFF);
            const int e = static_cast<int>((expected >> shift) & 0xFF);
            if (std::abs(a - e) > tolerance) close = false;
        }
        if (close) return;
        failed_ = true;
        ADD_FAILURE() << name_ << " pixel (" << x << ", " << y << "): " << argb(actual) << ", expected "
                      << argb(expected);
    }

private:
    const plat::Image& image_;
    std::string name_;
    bool failed_ = false;
};

}  // namespace test
