// MD5 throughput of our routines against OpenSSL's, over the piece sizes the
// engine hashes cached files in (64 KiB) and smaller and larger inputs.
#include "foundation/crypto/Md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Measures two MD5 implementations under the same conditions. Each benchmark builds its input
// once, outside the timed loop, then performs a whole digest (initialise, one update, finalise) in
// every iteration. The fixed seed gives both the same bytes at a given size, so their rates can be
// compared directly.
std::vector<std::uint8_t> input(std::size_t size) {
    std::mt19937 engine(1);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
    return bytes;
}

void plimoMd5(benchmark::State& state) {
    const auto bytes = input(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        md5_context context;
        md5_init(context);
        md5_update(context, bytes.data(), bytes.size());
        md5_digest digest;
        md5_final(digest, context);
        benchmark::DoNotOptimize(digest);
    }
    // Turns the iteration count into a byte rate: 1,000 iterations at 4,096 bytes count as
    // 4,096,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void opensslMd5(benchmark::State& state) {
    const auto bytes = input(static_cast<std::size_t>(state.range(0)));
    // The algorithm is fetched and the context allocated once, so neither cost is timed; each
    // iteration only initialises the same context again.
    const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "MD5", nullptr), EVP_MD_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestInit_ex(context.get(), md.get(), nullptr);
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
        EVP_DigestFinal_ex(context.get(), digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// Both lists of sizes must stay equal for the results to pair up.
BENCHMARK(plimoMd5)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(opensslMd5)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
