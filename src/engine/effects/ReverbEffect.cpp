/*
 * Turns parameter records into calls on the audio engine. `applyParameter` walks the keys, passes
 * room modes to `setRoomMode` and sets harmonic levels itself, resetting the engine after either.
 * `configure` switches the reverb on with dry 1.0 and wet 0.0, so no reverb is mixed in until a
 * mode is set.
 */
#include "engine/effects/ReverbEffect.h"

#include "engine/effects/EffectParamReader.h"
#include "engine/effects/dsp/HarmonicShaper.h"

#include <array>

namespace PlimoPlayer {

namespace {

struct RoomMode {
    int preset;
    int dryPercent;
    int wetPercent;
    // Replace the preset's values where above 0.
    float gainHF;
    float decayTime;
    float decayHFRatio;
    float lateReverbGain;
};

constexpr std::array<RoomMode, 5> kRoomModes = {{
    {20, 100, 120, 0.0f, 0.9f, 1.2f, 0.0f},
    {52, 90, 80, 0.0f, 1.5f, 0.0f, 0.0f},
    {8, 100, 126, 0.0f, 2.5f, 0.9f, 0.5f},
    {10, 115, 92, 0.5f, 5.0f, 0.3f, 0.0f},
    {52, 100, 88, 0.0f, 1.5f, 0.0f, 0.0f},
}};

void override(float& field, float value) {
    if (value > 0.0f) field = value;
}

}  // namespace

void ReverbEffect::configure() {
    effect_engine_enable(kEngineReverbB, 1, engine());
    effect_engine_set_reverb_b(0, 1.0f, 0.0f, engine());
}

void ReverbEffect::setRoomMode(int mode) {
    EffectEngine* e = engine();
    if (mode < 1 || mode > int(kRoomModes.size())) {
        effect_engine_enable(kEngineReverbB, 0, e);
        return;
    }
    // Modes count from 1, rows from 0: mode 4 takes row 3, giving preset 10, dry 1.15 and wet
    // 0.92.
    const RoomMode& room = kRoomModes[mode - 1];
    effect_engine_enable(kEngineReverbB, 1, e);
    effect_engine_set_reverb_b(room.preset, room.dryPercent / 100.0f, room.wetPercent / 100.0f, e);
    // Read back only after the preset is loaded, so that fields the table leaves at 0 keep the
    // preset's values.
    ReverbProperties properties{};
    if (effect_engine_get_reverb_properties_b(&properties, e) != 0) return;
    override(properties.gainHF, room.gainHF);
    override(properties.decayTime, room.decayTime);
    override(properties.decayHFRatio, room.decayHFRatio);
    override(properties.lateReverbGain, room.lateReverbGain);
    effect_engine_set_reverb_properties_b(&properties, e);
}

int ReverbEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    EffectParamReader reader(*record);
    int32_t key = 0;
    int32_t value = 0;
    while (reader.nextKey(&key)) {
        if (key == 0) {
            if (!reader.nextValue(&value)) break;
            setRoomMode(value);
            effect_engine_reset(engine());
        } else if (key == 1) {
            if (!reader.nextValue(&value)) break;
            // Harmonic 0 starts at 1.0 and the rest at 0, whatever an earlier record set.
            std::array<float, HarmonicShaper::kHarmonics> levels{1.0f};
            // The shared reader consumes the index keys here, so an index of 0 or 1 is not taken
            // for a command by the outer loop.
            for (int32_t left = value; left > 0 && reader.nextKey(&key); --left) {
                int32_t level = 0;
                if (!reader.nextValue(&level)) break;
                if (key >= 0 && key < HarmonicShaper::kHarmonics) levels[key] = level / 100.0f;
            }
            effect_engine_enable(kEngineHarmonicsB, 1, engine());
            effect_engine_set_harmonics(levels.data(), engine());
            effect_engine_reset(engine());
        }
    }
    return 0;
}

}  // namespace PlimoPlayer
