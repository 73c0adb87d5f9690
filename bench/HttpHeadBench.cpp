// Head parsing when the head arrives one byte at a time: the cost per byte
// should stay flat as the head grows (each feed looks only at new bytes).
#include "engine/net/http/THttpHead.h"
#include "engine/net/http/TStreamBuffer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Head(std::int64_t lines) {
    std::string text = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/1000\r\nContent-Length: 100\r\n";
    for (std::int64_t i = 0; i < lines; ++i) text += "X-Filler-" + std::to_string(i) + ": some value of a header\r\n";
    // One long line too, so a line split over many reads is covered.
    text += "X-Long: " + std::string(static_cast<std::size_t>(lines) * 40, 'v') + "\r\n\r\n";
    return text;
}

void BM_HeadBytewise(benchmark::State& state) {
    const std::string text = Head(state.range(0));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (auto _ : state) {
        communicate::detail::THttpHead head;
        communicate::detail::TStreamBuffer received;
        for (std::size_t i = 0; i < text.size(); ++i) {
            received.Append(bytes + i, 1);
            benchmark::DoNotOptimize(head.Feed(received.Bytes()));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_HeadBytewise)->RangeMultiplier(4)->Range(4, 256)->Complexity(benchmark::oN);

void BM_HeadWhole(benchmark::State& state) {
    const std::string text = Head(state.range(0));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (auto _ : state) {
        communicate::detail::THttpHead head;
        benchmark::DoNotOptimize(head.Feed(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HeadWhole)->Arg(16)->Arg(256);

}  // namespace
