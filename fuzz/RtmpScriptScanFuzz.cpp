// The FLV bytes of an RTMP stream come from the peer. Whatever they hold,
// the scanner reads only inside each buffer and hands the listener a text
// no longer than nine chunks. Each input gets a scanner of its own and is
// cut into up to four buffers at the bytes "|||", so chunk state carries
// from buffer to buffer and a crash file reproduces on its own.
#include "engine/media/source/rtmp/RtmpScriptScanner.h"
#include "engine/record/Listener.h"
#include "engine/record/Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

class CheckingListener final : public PlimoPlayer::Listener {
public:
    void statusChanged(std::int32_t, std::int32_t, std::int32_t) override {}
    void messageChanged(std::int32_t, std::int32_t, std::int32_t, const char*) override {}
    void messageChangedWithId(std::int32_t, std::int32_t, std::int32_t, const char*) override {}
    void messageChangedWithData(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* data,
                                int length) override {
        Require(PlimoPlayer::Report{msg, ext1, ext2} == PlimoPlayer::Report::of(PlimoPlayer::StateReport::StreamData));
        Require(length >= 0 && length <= 9 * (PlimoPlayer::RtmpScriptScanner::kMaxChunkLength - 4));
        volatile unsigned sum = 0;
        for (int i = 0; i < length; ++i) sum = sum + static_cast<unsigned char>(data[i]);  // every byte is readable
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The scanner's diagnostics would only slow the runs.
    const int silent = ::open("/dev/null", O_WRONLY);
    ::dup2(silent, STDOUT_FILENO);
    ::close(silent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PlimoPlayer::RtmpScriptScanner scanner;
    static CheckingListener listener;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t from = 0;
    for (int piece = 0; piece < 4 && from <= input.size(); ++piece) {
        std::size_t to = piece == 3 ? std::string_view::npos : input.find("|||", from);
        if (to == std::string_view::npos) to = input.size();
        // Each buffer in memory of its own, so that a read past it is caught.
        const std::vector<std::uint8_t> buffer(data + from, data + to);
        scanner.scan(buffer.data(), static_cast<int>(buffer.size()), &listener);
        from = to + 3;
    }
    return 0;
}
