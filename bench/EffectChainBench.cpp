// Cost of the player's whole effect chain: every effect the effect manager
// makes, each switched on with the player's settings, run through the
// chain the audio output runs on 1024-frame 44.1 kHz stereo blocks.
// "us_per_block" is the time per block in microseconds; "core_percent" the
// share of one core that playing in real time takes (a block lasts
// 23.2 ms). The console prints both with a bare "s" after the figure:
// "core_percent=1.5s" means 1.5 %. The goal for the whole chain is under 2 %.
// The 3D effect builds its renderer on its own thread: the figure is taken
// once it is installed.
#include "engine/effects/KrAIT3DEffect.h"
#include "engine/media/output/EffectChain.h"
#include "player/effects/ZQPlayManager_Effect.h"
#include "support/MusicSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = 1024;
constexpr double kBlockSeconds = static_cast<double>(kFrames) / kRate;

// Keeps the effects the manager registers, for the benchmark's own chain.
class CatchingPlayer : public ZQCorePlayerManager {
public:
    bool addAudioEffect(PlimoPlayer::AudioEffect* effect, std::int32_t trackIndex) override {
        effects.push_back(effect);
        return ZQCorePlayerManager::addAudioEffect(effect, trackIndex);
    }
    std::vector<PlimoPlayer::AudioEffect*> effects;
};

void WholeEffectChain(benchmark::State& state) {
    ZQPlayManager_Effect manager;
    const auto player = std::make_shared<CatchingPlayer>();
    manager.addEffectToPlayer(player);
    const std::int32_t bands[] = {4, 3, 1, 0, -1, -2, 0, 2, 3, 4};
    manager.setEqValue(std::make_shared<EQValue>(EQValue::initWithName("bench", bands)));
    manager.setSurround(0.5);
    manager.setBass(0.3);
    manager.setVolumeBoostEnergy(80);
    manager.setDynamicBass(true);
    manager.setClearVoice(true);
    manager.setUseLibAudioEffx(true);
    manager.setKrait3d(true);

    PlimoPlayer::EffectChain chain;
    std::string names;
    for (PlimoPlayer::AudioEffect* effect : player->effects) {
        // On at once instead of behind the manager's volume dip.
        effect->setEnable(true);
        chain.add(effect, kRate, kChannels);
        names += names.empty() ? effect->name() : std::string("+") + effect->name();
    }
    for (PlimoPlayer::AudioEffect* effect : player->effects) {
        auto* const krait = dynamic_cast<PlimoPlayer::KrAIT3DEffect*>(effect);
        for (int tries = 0; krait != nullptr && !krait->hasRenderer(); ++tries) {
            if (tries == 10000) {
                state.SkipWithError("the 3D renderer was not built");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const std::vector<short> source = test::musicLikeStereo(kRate, 10);
    std::vector<short> block(kFrames * kChannels);
    const int bytes = static_cast<int>(block.size() * sizeof(short));
    size_t at = 0;
    for (auto _ : state) {
        // The copy keeps the input music-like; it is part of the figure.
        std::copy_n(source.begin() + at, block.size(), block.begin());
        at = (at + block.size()) % (source.size() - block.size());
        PlimoPlayer::EngineBytes adopted;
        char* out = nullptr;
        benchmark::DoNotOptimize(chain.run(reinterpret_cast<char*>(block.data()), bytes, false, &adopted, &out));
        benchmark::ClobberMemory();
    }
    state.SetLabel(names);
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["us_per_block"] =
        benchmark::Counter(iterations * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_percent"] = benchmark::Counter(iterations * kBlockSeconds / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WholeEffectChain)->Unit(benchmark::kMicrosecond);

}  // namespace
