/*
 * Runs a whole text through one iconv descriptor into a growing buffer, then trims the buffer to
 * what was written. One loop does both phases: it converts until the input is used up, then
 * flushes once and stops.
 */
#include "platform/text/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace plat {
namespace {

struct IconvClose {
    void operator()(void* descriptor) const { ::iconv_close(static_cast<iconv_t>(descriptor)); }
};
using Converter = std::unique_ptr<void, IconvClose>;

}  // namespace

std::optional<std::string> convertEncoding(std::string_view text, const char* fromCode, const char* toCode) {
    const iconv_t opened = ::iconv_open(toCode, fromCode);
    if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    const Converter converter(opened);

    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    std::size_t written = 0;
    // A null input on the last round flushes the shift state of stateful encodings.
    for (bool flushing = false;;) {
        char* outPos = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = flushing ? ::iconv(opened, nullptr, nullptr, &outPos, &outLeft)
                                            : ::iconv(opened, &in, &inLeft, &outPos, &outLeft);
        // Kept as an offset because the resize below may move the buffer; outPos is rebuilt from
        // it each round.
        written = static_cast<std::size_t>(outPos - out.data());
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        // Only a full buffer is retried: iconv has already advanced in and inLeft, so the next
        // round resumes there.
        if (errno != E2BIG) return std::nullopt;
        out.resize(out.size() * 2);
    }
    out.resize(written);
    return out;
}

}  // namespace plat
