/*
 * Guards the table of reverb presets in two ways. The first test compares five chosen rows with
 * literals written out here, so it needs nothing installed. The second compares the whole table,
 * in order, with the macros of OpenAL's efx-presets.h, and is skipped where that header is absent.
 * Both view a ReverbProperties as 26 consecutive floats copied from its start and read the integer
 * decayHFLimit by name, so a change to the struct's layout shows up here as well as a changed
 * value.
 */
#include "engine/effects/dsp/ReverbProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#if __has_include(<AL/efx-presets.h>)
#include <AL/efx-presets.h>
// Defined only when the header was found at compile time. The second test needs its types and
// macros to compile at all, so the choice cannot wait until run time.
#define PLIMO_HAVE_PRESET_HEADER 1
#endif

namespace PlimoPlayer {
namespace {

// Rows are looked up by index, so this also fails when an entry is inserted or removed ahead of
// one of them, even if each preset's own numbers stay right.
TEST(ReverbPresets, RowsTheEffectsSelectHoldTheirValues) {
    struct Row {
        // Position in kReverbPresets, the same number that ReverbStage::loadPreset takes.
        int index;
        std::vector<float> values;  // the 26 floats; decay HF limit apart
        // Compared with decayHFLimit, an integer that can't sit among the floats: copied as raw
        // bytes into a float, a 1 would read as a tiny fraction and not as 1.
        int hfLimit;
    };
    // The modes in ReverbEffectTest select rows 20, 52, 8 and 10, and the stage tests start from
    // row 0. These are the table's own values, before a mode overrides some of them: row 20 holds
    // a decay time of 1.65 here, which mode 1 replaces with 0.9. Values follow the struct's member
    // order, so the sixth is the decay time and the last the room rolloff factor.
    const Row rows[] = {
        {0,
         {1,       1,      0.3162f, 0.8913f, 1, 1.49f, 0.83f, 1,     0.05f, 0.007f,  0,    0,   0,
          1.2589f, 0.011f, 0,       0,       0, 0.25f, 0,     0.25f, 0,     0.9943f, 5000, 250, 0},
         1},
        {8,
         {1,       1,      0.3162f, 1, 1, 2.91f, 1.3f, 1,     0.5f, 0.015f,  0,    0,   0,
          0.7063f, 0.022f, 0,       0, 0, 0.25f, 0,    0.25f, 0,    0.9943f, 5000, 250, 0},
         0},
        {10,
         {1,      1,     0.3162f, 0.3162f, 1, 10.05f, 0.23f, 1,     0.5f, 0.02f,   0,    0,   0,
          1.256f, 0.03f, 0,       0,       0, 0.25f,  0,     0.25f, 0,    0.9943f, 5000, 250, 0},
         1},
        {20,
         {1,       1,      0.3162f, 1, 1, 1.65f, 1.5f, 1,     0.2082f, 0.008f,  0,    0,   0,
          0.2652f, 0.012f, 0,       0, 0, 0.25f, 0,    0.25f, 0,       0.9943f, 5000, 250, 0},
         0},
        {52,
         {1,       0.84f, 0.3162f, 0.5623f, 0.2818f, 2.76f,  1.46f, 0.28f, 1.122f, 0.01f,   0,        0,     0,
          0.8913f, 0.03f, 0,       0,       0,       0.161f, 0.09f, 0.25f, 0,      0.9943f, 12428.5f, 99.6f, 0},
         1},
    };
    for (const Row& row : rows) {
        const ReverbProperties& preset = kReverbPresets[row.index];
        float fields[26];
        // Takes the first 104 bytes, 26 floats of 4 bytes each. This relies on the floats leading
        // the struct with no other member between them; moving decayHFLimit forward would shift
        // each value after it by one place.
        std::memcpy(fields, &preset, sizeof fields);
        // Equality is exact on purpose: both sides are stored constants that went through no
        // arithmetic, so a tolerance would only hide a mistyped digit. The field number in the
        // message counts floats from 0, with each pan vector taking three places.
        for (int i = 0; i < 26; ++i) EXPECT_EQ(fields[i], row.values[i]) << "preset " << row.index << " field " << i;
        EXPECT_EQ(preset.decayHFLimit, row.hfLimit) << "preset " << row.index;
    }
}

// Order matters as much as content, because presets are chosen by number: two swapped rows would
// give callers the wrong room while each row still looked valid.
TEST(ReverbPresets, EveryRowMatchesThePublishedListInOrder) {
#ifndef PLIMO_HAVE_PRESET_HEADER
    // Reports the test as skipped and returns, so a machine without the header doesn't show a pass
    // for a comparison that never ran.
    GTEST_SKIP() << "AL/efx-presets.h (libopenal-dev) is not installed";
#else
// Pastes the name onto the header's prefix, giving a macro that expands to a braced initializer.
// The comma is part of the expansion, which is why the entries below stand side by side without
// separators.
#define PRESET(name) EFX_REVERB_PRESET_##name,
    // The place in this list is the preset's index: GENERIC is 0, CAVE 8, HANGAR 10, PARKINGLOT 20
    // and ICEPALACE_ALCOVE 52, up to SMALLWATERROOM at 112. The array takes its length from the
    // entries, so a name left out makes it shorter instead of leaving a zeroed row.
    const EFXEAXREVERBPROPERTIES published[] = {
        PRESET(GENERIC) PRESET(PADDEDCELL) PRESET(ROOM) PRESET(BATHROOM) PRESET(LIVINGROOM) PRESET(STONEROOM) PRESET(
            AUDITORIUM) PRESET(CONCERTHALL) PRESET(CAVE) PRESET(ARENA) PRESET(HANGAR) PRESET(CARPETEDHALLWAY)
            PRESET(HALLWAY) PRESET(STONECORRIDOR) PRESET(ALLEY) PRESET(FOREST) PRESET(CITY) PRESET(MOUNTAINS) PRESET(
                QUARRY) PRESET(PLAIN) PRESET(PARKINGLOT) PRESET(SEWERPIPE) PRESET(UNDERWATER) PRESET(DRUGGED)
                PRESET(DIZZY) PRESET(PSYCHOTIC) PRESET(CASTLE_SMALLROOM) PRESET(CASTLE_SHORTPASSAGE) PRESET(
                    CASTLE_MEDIUMROOM) PRESET(CASTLE_LARGEROOM) PRESET(CASTLE_LONGPASSAGE) PRESET(CASTLE_HALL)
                    PRESET(CASTLE_CUPBOARD) PRESET(CASTLE_COURTYARD) PRESET(CASTLE_ALCOVE) PRESET(FACTORY_SMALLROOM)
                        PRESET(FACTORY_SHORTPASSAGE) PRESET(FACTORY_MEDIUMROOM) PRESET(FACTORY_LARGEROOM) PRESET(
                            FACTORY_LONGPASSAGE) PRESET(FACTORY_HALL) PRESET(FACTORY_CUPBOARD) PRESET(FACTORY_COURTYARD)
                            PRESET(FACTORY_ALCOVE) PRESET(ICEPALACE_SMALLROOM) PRESET(ICEPALACE_SHORTPASSAGE) PRESET(
                                ICEPALACE_MEDIUMROOM) PRESET(ICEPALACE_LARGEROOM) PRESET(ICEPALACE_LONGPASSAGE)
                                PRESET(ICEPALACE_HALL) PRESET(ICEPALACE_CUPBOARD) PRESET(ICEPALACE_COURTYARD) PRESET(
                                    ICEPALACE_ALCOVE) PRESET(SPACESTATION_SMALLROOM)
                                    PRESET(SPACESTATION_SHORTPASSAGE) PRESET(SPACESTATION_MEDIUMROOM) PRESET(
                                        SPACESTATION_LARGEROOM) PRESET(SPACESTATION_LONGPASSAGE) PRESET(SPACESTATION_HALL)
                                        PRESET(SPACESTATION_CUPBOARD) PRESET(SPACESTATION_ALCOVE) PRESET(
                                            WOODEN_SMALLROOM) PRESET(WOODEN_SHORTPASSAGE)
                                            PRESET(WOODEN_MEDIUMROOM) PRESET(WOODEN_LARGEROOM) PRESET(
                                                WOODEN_LONGPASSAGE) PRESET(WOODEN_HALL) PRESET(WOODEN_CUPBOARD)
                                                PRESET(
                                                    WOODEN_COURTYARD) PRESET(WOODEN_ALCOVE)
                                                    PRESET(SPORT_EMPTYSTADIUM) PRESET(SPORT_SQUASHCOURT) PRESET(SPORT_SMALLSWIMMINGPOOL) PRESET(
                                                        SPORT_LARGESWIMMINGPOOL) PRESET(SPORT_GYMNASIUM)
                                                        PRESET(SPORT_FULLSTADIUM) PRESET(SPORT_STADIUMTANNOY) PRESET(
                                                            PREFAB_WORKSHOP)
                                                            PRESET(PREFAB_SCHOOLROOM) PRESET(PREFAB_PRACTISEROOM) PRESET(
                                                                PREFAB_OUTHOUSE) PRESET(PREFAB_CARAVAN)
                                                                PRESET(DOME_TOMB) PRESET(
                                                                    PIPE_SMALL) PRESET(DOME_SAINTPAULS) PRESET(PIPE_LONGTHIN)
                                                                    PRESET(PIPE_LARGE) PRESET(
                                                                        PIPE_RESONANT) PRESET(OUTDOORS_BACKYARD)
                                                                        PRESET(OUTDOORS_ROLLINGPLAINS) PRESET(
                                                                            OUTDOORS_DEEPCANYON) PRESET(OUTDOORS_CREEK)
                                                                            PRESET(
                                                                                OUTDOORS_VALLEY) PRESET(MOOD_HEAVEN)
                                                                                PRESET(MOOD_HELL) PRESET(
                                                                                    MOOD_MEMORY) PRESET(DRIVING_COMMENTATOR)
                                                                                    PRESET(DRIVING_PITGARAGE) PRESET(
                                                                                        DRIVING_INCAR_RACER) PRESET(DRIVING_INCAR_SPORTS)
                                                                                        PRESET(DRIVING_INCAR_LUXURY) PRESET(
                                                                                            DRIVING_FULLGRANDSTAND)
                                                                                            PRESET(DRIVING_EMPTYGRANDSTAND) PRESET(
                                                                                                DRIVING_TUNNEL)
                                                                                                PRESET(CITY_STREETS) PRESET(
                                                                                                    CITY_SUBWAY) PRESET(CITY_MUSEUM)
                                                                                                    PRESET(CITY_LIBRARY) PRESET(
                                                                                                        CITY_UNDERPASS)
                                                                                                        PRESET(
                                                                                                            CITY_ABANDONED)
                                                                                                            PRESET(
                                                                                                                DUSTYROOM)
                                                                                                                PRESET(
                                                                                                                    CHAPEL)
                                                                                                                    PRESET(
                                                                                                                        SMALLWATERROOM)};
#undef PRESET
    // Must come before the loop and must stop the test: the loop runs to kReverbPresetCount and
    // indexes both arrays with the same row, so a shorter list would be read past its end.
    ASSERT_EQ(std::size(published), size_t{kReverbPresetCount});
    // A member added to or dropped from either struct stops the build here. Equal sizes say
    // nothing about order, which the comparison of values below has to show.
    static_assert(sizeof(EFXEAXREVERBPROPERTIES) == sizeof(ReverbProperties));
    for (int row = 0; row < kReverbPresetCount; ++row) {
        const auto& p = published[row];
        const ReverbProperties& ours = kReverbPresets[row];
        // The published side is read by member name and laid out in the order our struct must
        // have, so the two structs need not place their members alike. The pan vectors are spread
        // into single floats: the reflections pan takes places 10 to 12 and the late reverb pan 15
        // to 17.
        const float expected[26] = {p.flDensity,
                                    p.flDiffusion,
                                    p.flGain,
                                    p.flGainHF,
                                    p.flGainLF,
                                    p.flDecayTime,
                                    p.flDecayHFRatio,
                                    p.flDecayLFRatio,
                                    p.flReflectionsGain,
                                    p.flReflectionsDelay,
                                    p.flReflectionsPan[0],
                                    p.flReflectionsPan[1],
                                    p.flReflectionsPan[2],
                                    p.flLateReverbGain,
                                    p.flLateReverbDelay,
                                    p.flLateReverbPan[0],
                                    p.flLateReverbPan[1],
                                    p.flLateReverbPan[2],
                                    p.flEchoTime,
                                    p.flEchoDepth,
                                    p.flModulationTime,
                                    p.flModulationDepth,
                                    p.flAirAbsorptionGainHF,
                                    p.flHFReference,
                                    p.flLFReference,
                                    p.flRoomRolloffFactor};
        float fields[26];
        // Only our side is copied as raw bytes, so two of our members in the wrong order show up
        // as a mismatch at their field numbers wherever their values differ.
        std::memcpy(fields, &ours, sizeof fields);
        for (int i = 0; i < 26; ++i) EXPECT_EQ(fields[i], expected[i]) << "row " << row << " field " << i;
        // The one member outside the float array, so without this line a wrong limit flag would go
        // unnoticed.
        EXPECT_EQ(ours.decayHFLimit, p.iDecayHFLimit) << "row " << row;
    }
#endif
}

}  // namespace
}  // namespace PlimoPlayer
